// The page around the lesson: the canvas at a whole-number scale in the
// room the texts leave, the keyboard and the keys on the screen, the end,
// and a line that says so when the program cannot run. The program
// (lesson.js) uses the hooks on Module.
'use strict';

var Module = (function () {
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const context = canvas.getContext('2d', { alpha: false });
  const picture = context.createImageData(canvas.width, canvas.height);
  const rowBytes = canvas.width * 4;

  // The canvas within the stage, the room between the texts, so that it
  // never covers them: at the largest whole number of device pixels per
  // lesson pixel that fits, centred, its corner on a device pixel, so that
  // every lesson pixel is a square of whole device pixels. Browsers lay
  // boxes out in fractions of a CSS pixel (1/64, 1/60) that few zooms turn
  // into whole device pixels; a transform is not rounded so, so the canvas
  // keeps its own size and the transform scales and places it. A stage too
  // small for one device pixel each gets the picture shrunk to fit,
  // smoothed.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const room = stage.getBoundingClientRect();
    const left = room.left + window.scrollX;
    const top = room.top + window.scrollY;
    const scale = Math.floor(Math.min(room.width * ratio / canvas.width, room.height * ratio / canvas.height));
    let zoom, x, y;
    if (scale >= 1) {
      // In device pixels: centred, and kept inside the stage.
      zoom = scale / ratio;
      const place = (start, free) => {
        const at = Math.round((start + free / 2) * ratio);
        return Math.min(Math.max(at, Math.ceil(start * ratio)), Math.floor((start + free) * ratio)) / ratio;
      };
      x = place(left, room.width - canvas.width * zoom);
      y = place(top, room.height - canvas.height * zoom);
    } else {
      zoom = Math.max(0, Math.min(room.width / canvas.width, room.height / canvas.height));
      x = left + (room.width - canvas.width * zoom) / 2;
      y = top + (room.height - canvas.height * zoom) / 2;
    }
    canvas.classList.toggle('shrunk', scale < 1);
    canvas.style.transform = `matrix(${zoom}, 0, 0, ${zoom}, ${x}, ${y})`;
  }
  new ResizeObserver(fit).observe(stage);
  window.addEventListener('resize', fit);
  // A zoom, or a move to a screen of other pixels, changes the device
  // pixels per CSS pixel, maybe with no resize. The canvas's own box stays
  // 640 x 400 CSS pixels, so its size in device pixels tells; a browser
  // that cannot tell that has the resolution query.
  try {
    new ResizeObserver(fit).observe(canvas, { box: 'device-pixel-content-box' });
  } catch {
    // fit() runs on the query's changes below all the same
  }
  function watchZoom() {
    matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`).addEventListener('change', () => {
      fit();
      watchZoom();
    }, { once: true });
  }
  watchZoom();
  fit();

  // Key presses for the program, in its own terms: what the key table
  // (screen/keys.h) reads them by.
  const keys = [];
  let over = false;
  function type(press) {
    if (over) return;
    keys.push(press);
    if (module.lessonWake) module.lessonWake();
  }

  // The keyboard: every key goes to the program, whose key table knows
  // which are no press (a modifier alone, an input method's switch) and
  // how to read one an input method holds (key "Process", keyCode 229).
  // Only the browser's own keys stay its: shortcuts with Ctrl, Meta or Alt
  // (AltGraph types), reload, full screen, its tools.
  const browsers = new Set(['F5', 'F11', 'F12']);
  function onKey(event) {
    if (event.ctrlKey || event.metaKey || (event.altKey && !event.getModifierState('AltGraph'))) return;
    if (browsers.has(event.key)) return;
    event.preventDefault();
    type({
      key: event.key,
      code: event.code,
      shift: event.shiftKey,
      composing: event.isComposing || event.keyCode === 229,
      repeat: event.repeat,
    });
  }
  window.addEventListener('keydown', onKey);

  // The keys on the screen, for a finger or a mouse: each types what its
  // key on the keyboard types (Ａ as the screen writes it). A press counts
  // when it goes down; the click that follows is the same press. None
  // takes the focus, so Enter on the keyboard never presses one of them too.
  const typed = {
    enter: { key: 'Enter', code: 'Enter' },
    a: { key: 'Ａ', code: 'KeyA' },
    1: { key: '１', code: 'Digit1' },
    9: { key: '９', code: 'Digit9' },
  };
  const typeKey = (name) => type({ ...typed[name], shift: false, composing: false, repeat: false });
  for (const button of document.querySelectorAll('#keys button[data-key]')) {
    const name = button.dataset.key;
    if (!(name in typed)) continue;
    let down = false;
    button.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      down = true;
      typeKey(name);
    });
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      // A click with no press before it: a driver's, or a browser's without pointer events.
      if (!down) typeKey(name);
      down = false;
    });
    button.addEventListener('contextmenu', (event) => event.preventDefault());
  }
  // A tap or a click on the picture is Enter; a finger that moves on it
  // scrolls a small window's page instead.
  canvas.addEventListener('click', () => typeKey('enter'));

  // How long a script that loaded and ran may take to start its program;
  // one that never does is the wrong file, or broken without a word.
  const START_MS = 4000;
  let startWatch = 0;

  function finish(panel) {
    if (over) return;
    over = true;
    clearTimeout(startWatch);
    window.removeEventListener('keydown', onKey);
    document.getElementById('keys').hidden = true;
    document.getElementById(panel).hidden = false;
  }

  const again = document.getElementById('again');
  if (again) {
    // Only a press that began on the button, or Enter on it: a finger that
    // ended the lesson on １ lifts where the button now shows, and its click
    // must not start the lesson again.
    let pressed = false;
    again.addEventListener('pointerdown', () => { pressed = true; });
    again.addEventListener('click', (event) => {
      if (pressed || event.detail === 0) location.reload();
      pressed = false;
    });
  }

  // The program cannot run: a script cut short or not JavaScript at all (a
  // syntax error), an abort, or an error thrown out of the program. Each
  // reaches the page as an uncaught error.
  const failed = () => finish('failed');
  window.addEventListener('error', failed);
  window.addEventListener('unhandledrejection', failed);

  const module = {
    lessonKeys: keys,
    lessonWake: null,
    // The canvas rows top .. top + rows - 1 as RGBA; the whole frame
    // without top and rows.
    lessonShow(pixels, top = 0, rows = pixels.length / rowBytes) {
      picture.data.set(pixels.subarray(0, rows * rowBytes), top * rowBytes);
      context.putImageData(picture, 0, 0, 0, top, canvas.width, rows);
    },
    lessonEnded() {
      finish('ended');
      if (again) again.focus();
    },
    // lesson.js is in: its program must now start.
    lessonLoaded() {
      if (!module.calledRun && !over) startWatch = setTimeout(failed, START_MS);
    },
    onRuntimeInitialized() {
      clearTimeout(startWatch);
    },
    // The program aborted, or its script is missing.
    onAbort: failed,
  };

  // A page that can be installed keeps its files for use with no network;
  // a page opened from a folder has them already.
  if (document.querySelector('link[rel=manifest]') && 'serviceWorker' in navigator &&
      /^https?:$/.test(location.protocol)) {
    navigator.serviceWorker.register('service-worker.js').catch(() => {});
  }
  return module;
})();
