// The page's two ways of telling and of being pressed: a press of an
// on-screen key or a control, a live line, and the note under the
// controls that says what a control did.
// Uses: nothing from other parts.
// Gives: pressable, control, liveLine, noteLine.

// A press of an on-screen key or a control: a tap's or a mouse's, a
// screen reader's, or Enter's or Space's when Tab has brought the focus to
// it. A finger or a mouse leaves the focus where it was, so that the next
// key typed still goes where it went before. `atDown`: the press counts
// when it goes down (a key, which a held finger must not delay), and the
// click that follows is the same press; else at its click.
function pressable(button, act, { atDown = false } = {}) {
  if (!button) return;
  let down = false;
  button.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    // In a frame of another page, the keyboard comes to the lesson from now on.
    window.focus();
    if (!atDown) return;
    down = true;
    act(event);
  });
  button.addEventListener('mousedown', (event) => event.preventDefault());
  button.addEventListener('contextmenu', (event) => event.preventDefault());
  button.addEventListener('click', (event) => {
    // A click with no press before it: the keyboard's, a screen reader's, a driver's.
    if (!atDown || !down) act(event);
    down = false;
  });
}

// A control acts on its click.
const control = (button, act) => pressable(button, act);

// A live line: its words emptied first and set a moment later, so that the
// same words again are news to a screen reader as well. `words` may be a
// function, asked when they are set: what is news by then.
const NEWS_GAP_MS = 60;
function liveLine(box) {
  let timer = 0;
  return {
    tell(words) {
      clearTimeout(timer);
      if (box) box.textContent = '';
      timer = setTimeout(() => {
        timer = 0;
        const now = typeof words === 'function' ? words() : words;
        if (box) box.textContent = now;
      }, NEWS_GAP_MS);
    },
    // The words on their way are not set.
    hold() {
      clearTimeout(timer);
      timer = 0;
    },
    // Words set at once, no timer left behind.
    set(words) {
      clearTimeout(timer);
      timer = 0;
      if (box) box.textContent = words;
    },
  };
}

// The line under the controls: what a control did, or why it could not.
// A passing word goes after a while; a lasting one (no voice) stays.
const NOTE_MS = 4000;
function noteLine(box) {
  const line = liveLine(box);
  let timer = 0;
  let passing = false;
  return {
    say(words, { lasting = false } = {}) {
      clearTimeout(timer);
      passing = !lasting;
      line.tell(words);
      if (passing) timer = setTimeout(() => line.tell(''), NOTE_MS);
    },
    clear() {
      clearTimeout(timer);
      line.tell('');
    },
    // The end: no timer left behind; a passing word goes now.
    settle() {
      clearTimeout(timer);
      if (passing) line.set('');
    },
  };
}
