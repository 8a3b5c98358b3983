// The page around the lesson: the canvas at a whole-number scale, the
// keyboard, and the end. The program (lesson.js) uses the hooks on Module.
'use strict';

var Module = (function () {
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const context = canvas.getContext('2d', { alpha: false });
  const picture = context.createImageData(canvas.width, canvas.height);

  // The smallest whole number of CSS pixels that is a whole number of device
  // pixels too. Browsers round positions to one or the other; on such a
  // step both roundings agree.
  function step(ratio) {
    for (let q = 1; q <= 8; ++q) if (Math.abs(q * ratio - Math.round(q * ratio)) < 1e-6) return q;
    return 1 / ratio;
  }

  // The largest whole number of device pixels per lesson pixel that fits,
  // the canvas centred on whole pixels, so that every lesson pixel is a
  // square of whole device pixels.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const room = stage.getBoundingClientRect();
    const scale = Math.max(1, Math.floor(Math.min(
      room.width * ratio / canvas.width, room.height * ratio / canvas.height)));
    const width = canvas.width * scale / ratio;
    const height = canvas.height * scale / ratio;
    const q = step(ratio);
    const place = (start, free) => Math.round((start + Math.max(0, free / 2)) / q) * q;
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    canvas.style.left = place(room.left + window.scrollX, room.width - width) + 'px';
    canvas.style.top = place(room.top + window.scrollY, room.height - height) + 'px';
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

  function finish(panel) {
    window.removeEventListener('keydown', onKey);
    document.getElementById('keys').hidden = true;
    document.getElementById(panel).hidden = false;
  }

  const again = document.getElementById('again');
  if (again) again.addEventListener('click', () => location.reload());

  const module = {
    lessonKeys: keys,
    lessonWake: null,
    // The rows top .. top + rows - 1 of the frame; all of it without them.
    lessonShow(pixels, top = 0, rows = canvas.height) {
      picture.data.set(pixels, top * canvas.width * 4);
      context.putImageData(picture, 0, 0, 0, top, canvas.width, rows);
    },
    lessonEnded() {
      finish('ended');
      if (again) again.focus();
    },
    onAbort() {
      finish('failed');
    },
  };
  return module;
})();
