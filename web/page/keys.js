// Key presses for the program, in its own terms: what the key table
// (screen/keys.h) reads them by. `keys` is the program's queue, `wake`
// tells it a key is waiting.
function keyboard(keys, wake, fullscreen) {
  let over = false;
  function type(press) {
    if (over) return;
    keys.push(press);
    wake();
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
    // Esc in full screen is the browser's: it brings the page back.
    if (event.key === 'Escape' && fullscreen.on()) return;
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
      // In a frame of another page, the keyboard comes to the lesson from now on.
      window.focus();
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

  return {
    typeKey,
    // The lesson is over: no key goes to it any more.
    stop() {
      over = true;
      window.removeEventListener('keydown', onKey);
    },
  };
}
