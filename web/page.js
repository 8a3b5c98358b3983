// The page around the lesson: the canvas at a whole-number scale in the
// room the texts leave, the keyboard, the end, and a line that says so when
// the program cannot run. The program (lesson.js) uses the hooks on Module.
'use strict';

var Module = (function () {
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const context = canvas.getContext('2d', { alpha: false });
  const picture = context.createImageData(canvas.width, canvas.height);
  const rowBytes = canvas.width * 4;

  // The smallest whole number of CSS pixels that is a whole number of device
  // pixels too. Browsers round positions to one or the other; on such a
  // step both roundings agree.
  function step(ratio) {
    for (let q = 1; q <= 8; ++q) if (Math.abs(q * ratio - Math.round(q * ratio)) < 1e-6) return q;
    return 1 / ratio;
  }

  // The canvas within the stage, the room between the texts, so that it
  // never covers them: at the largest whole number of device pixels per
  // lesson pixel that fits, centred on whole pixels, so that every lesson
  // pixel is a square of whole device pixels. A stage too small for one
  // device pixel each gets the picture shrunk to fit, smoothed.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const room = stage.getBoundingClientRect();
    const left = room.left + window.scrollX;
    const top = room.top + window.scrollY;
    const scale = Math.floor(Math.min(room.width * ratio / canvas.width, room.height * ratio / canvas.height));
    let width, height, x, y;
    if (scale >= 1) {
      width = canvas.width * scale / ratio;
      height = canvas.height * scale / ratio;
      const q = step(ratio);
      // Centred, rounded to a step, and kept inside the stage.
      const place = (start, free) => {
        const at = Math.round((start + free / 2) / q) * q;
        return Math.min(Math.max(at, Math.ceil(start / q) * q), Math.floor((start + free) / q) * q);
      };
      x = place(left, room.width - width);
      y = place(top, room.height - height);
    } else {
      const shrink = Math.max(0, Math.min(room.width / canvas.width, room.height / canvas.height));
      width = canvas.width * shrink;
      height = canvas.height * shrink;
      x = left + (room.width - width) / 2;
      y = top + (room.height - height) / 2;
    }
    canvas.classList.toggle('shrunk', scale < 1);
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    canvas.style.left = x + 'px';
    canvas.style.top = y + 'px';
  }
  new ResizeObserver(fit).observe(stage);
  window.addEventListener('resize', fit);
  fit();

  const keys = [];
  // Keys that stay the browser's: reload, full screen, its tools. A
  // modifier alone is no key press.
  const browsers = new Set(['F5', 'F11', 'F12']);
  const modifiers = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS',
    'CapsLock', 'NumLock', 'ScrollLock', 'Fn', 'FnLock', 'Dead', 'Process',
    'Unidentified', 'Compose']);

  function onKey(event) {
    // Shortcuts stay the browser's; an input method's keys are not typed yet.
    if (event.isComposing || event.ctrlKey || event.metaKey) return;
    if (event.altKey && !event.getModifierState('AltGraph')) return;
    if (browsers.has(event.key) || modifiers.has(event.key)) return;
    event.preventDefault();
    keys.push({ key: event.key, repeat: event.repeat });
    if (module.lessonWake) module.lessonWake();
  }
  window.addEventListener('keydown', onKey);

  // How long a script that loaded and ran may take to start its program;
  // one that never does is the wrong file, or broken without a word.
  const START_MS = 4000;
  let startWatch = 0;

  let over = false;
  function finish(panel) {
    if (over) return;
    over = true;
    clearTimeout(startWatch);
    window.removeEventListener('keydown', onKey);
    document.getElementById('keys').hidden = true;
    document.getElementById(panel).hidden = false;
  }

  const again = document.getElementById('again');
  if (again) again.addEventListener('click', () => location.reload());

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
