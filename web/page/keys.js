// Key presses for the program, in its own terms: what the key table
// (screen/keys.h) reads them by. `keys` is the program's queue, `wake`
// tells it a key is waiting. `picture` is where the lesson's keys go: it
// has the focus from the start.
// Uses: controls (pressable).
// Gives: keyboard.

// The presses the browser keeps, the page's one rule for them: its
// shortcuts (Ctrl, Meta or Alt with a key; AltGraph types), reload, full
// screen and its tools; Esc, which brings the page out of full screen;
// Tab and Shift+Tab, which move the focus; and Enter and Space on a
// button that has the focus, which press it; and all typing in a field
// of the page (the seat number). Every other press is the lesson's,
// wherever the focus is; the key table knows which of them are no press
// (a modifier alone, an input method's switch).
const BROWSERS_KEYS = new Set(['F5', 'F11', 'F12', 'Tab']);
function browsersKey(event, inFullScreen) {
  if (event.target && event.target.tagName === 'INPUT') return true;
  if (event.ctrlKey || event.metaKey || (event.altKey && !event.getModifierState('AltGraph'))) return true;
  // Tab by its place too: WebKitGTK can report Shift+Tab's key as Unidentified.
  if (BROWSERS_KEYS.has(event.key) || event.code === 'Tab') return true;
  if (event.key === 'Escape' && inFullScreen) return true;
  const pressesButton = event.key === 'Enter' || event.key === ' ';
  return pressesButton && !!event.target && typeof event.target.closest === 'function' &&
    !!event.target.closest('button');
}

function keyboard(keys, wake, fullscreen, picture) {
  let over = false;
  function type(press) {
    if (over) return;
    keys.push(press);
    wake();
  }

  // An input method holds a press as key "Process", keyCode 229; the key
  // table reads it by its place on the keyboard.
  function onKey(event) {
    if (browsersKey(event, fullscreen.on())) return;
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
  if (picture) picture.focus({ preventScroll: true });

  // The keys on the screen, for a finger or a mouse: each types what its
  // key on the keyboard types (Ａ as the screen writes it), as it goes
  // down; Tab reaches each key, and Enter or Space there presses it.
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
    pressable(button, () => typeKey(name), { atDown: true });
  }

  return {
    typeKey,
    // The lesson is over: no key goes to it any more.
    stop() {
      over = true;
      window.removeEventListener('keydown', onKey);
    },
  };
}
