// The controls beside the keys, and the line under them that says what a
// control did.

// A control acts on its click: a tap's or a mouse's, a screen reader's,
// or Enter's or Space's when Tab has brought the focus to it. Like the
// keys on the screen, a finger or a mouse leaves the focus where it was,
// so that the next key typed still goes where it went before.
function control(button, act) {
  if (!button) return;
  button.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    // In a frame of another page, the keyboard comes to the lesson from now on.
    window.focus();
  });
  button.addEventListener('mousedown', (event) => event.preventDefault());
  button.addEventListener('contextmenu', (event) => event.preventDefault());
  button.addEventListener('click', act);
}

// Sets a status line's words, cleared first and set a moment later, so
// that the same words again are news to a screen reader as well.
const NEWS_GAP_MS = 60;
function telling(box) {
  let timer = 0;
  return (words) => {
    if (!box) return;
    clearTimeout(timer);
    box.textContent = '';
    timer = setTimeout(() => { box.textContent = words; }, NEWS_GAP_MS);
  };
}

// The line under the controls: what a control did, or why it could not.
// A passing word goes after a while; a lasting one (no voice) stays.
const NOTE_MS = 4000;
function noteLine(box) {
  const tell = telling(box);
  let timer = 0;
  let passing = false;
  return {
    say(words, { lasting = false } = {}) {
      clearTimeout(timer);
      passing = !lasting;
      tell(words);
      if (passing) timer = setTimeout(() => tell(''), NOTE_MS);
    },
    clear() {
      clearTimeout(timer);
      tell('');
    },
    // The end: no timer left behind; a passing word goes now.
    settle() {
      clearTimeout(timer);
      if (passing && box) box.textContent = '';
    },
  };
}
