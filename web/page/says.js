// What the screen says, as text: its lines in reading order beside the
// picture, for a screen reader, and each announcement in a polite live
// line, and aloud when 読み上げ is on.
const NO_LINES = '画面に文字はありません。';

// A screen reader stops speaking, and forgets what it was about to say, at
// every key press; and a readout comes at a press. So the readouts go on
// the line once the keys have been still for QUIET_MS, all those that came
// meanwhile in one announcement, in order. Other words go on it at once.
const QUIET_MS = 300;
const JOINED = '、';

// `keysFrom` is where the pupil's key presses can be heard (the window).
function screenSays(lineList, sayBox, speech, keysFrom) {
  let lines = [];
  let table = '';
  // What is still to go on the line, in order: readouts, and at most one
  // other announcement, which is news only until the next.
  let coming = [];
  let timer = 0;
  let lastPress = -Infinity;

  function show(next) {
    lines = next;
    if (!lineList) return;
    const texts = lines.length ? lines.map((line) => line.join(' ')) : [NO_LINES];
    while (lineList.children.length > texts.length) lineList.lastElementChild.remove();
    texts.forEach((words, i) => {
      const item = lineList.children[i] || lineList.appendChild(document.createElement('li'));
      if (item.textContent !== words) item.textContent = words;
    });
  }

  // The line is emptied at `at` and filled NEWS_GAP_MS later, so that the
  // same words again are news to a screen reader as well.
  function fill() {
    timer = 0;
    const words = coming.map((c) => c.words).join(JOINED);
    coming = [];
    if (sayBox) sayBox.textContent = words;
  }
  function schedule(at) {
    clearTimeout(timer);
    const wait = at - performance.now();
    if (wait > 0) {
      timer = setTimeout(() => schedule(at), wait);
      return;
    }
    if (sayBox) sayBox.textContent = '';
    timer = setTimeout(fill, NEWS_GAP_MS);
  }
  const quiet = () => Math.max(performance.now(), lastPress + QUIET_MS);

  if (keysFrom) {
    keysFrom.addEventListener('keydown', () => {
      lastPress = performance.now();
      if (coming.some((c) => c.readout)) schedule(quiet());
    }, true);
  }

  function announce(words, readout = false) {
    if (!words) return;
    coming = coming.filter((c) => c.readout);
    coming.push({ words, readout });
    schedule(readout ? quiet() : performance.now());
    speech.say(words, readout);
  }

  return {
    // The lines on the screen now, each its entries' texts.
    lines: () => lines,
    // The table of readouts on the screen as the program gives it: a
    // spreadsheet's text, a header line first; "" when none is shown.
    table: () => table,
    // What the screen says now (JSON): { lines: [[entry, ...], ...] top to
    // bottom, each line's entries left to right; say: what is new, to be
    // heard now, or ""; heard: say in its pieces, [{ words, readout }],
    // a readout being a labelled row that got a new value; table: the
    // table of readouts as text }. Words the page cannot read change nothing.
    take(json) {
      let text;
      try {
        text = JSON.parse(json);
      } catch {
        return;
      }
      if (!text || !Array.isArray(text.lines)) return;
      show(text.lines.filter(Array.isArray).map((line) => line.map(String)));
      table = typeof text.table === 'string' ? text.table : '';
      const heard = Array.isArray(text.heard)
        ? text.heard.filter((h) => h && typeof h.words === 'string' && h.words)
        : [{ words: typeof text.say === 'string' ? text.say : '', readout: false }];
      for (const h of heard) if (h.readout === true) announce(h.words, true);
      announce(heard.filter((h) => h.readout !== true).map((h) => h.words).join(' '), false);
    },
    announce,
  };
}
