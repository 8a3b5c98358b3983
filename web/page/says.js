// What the screen says, as text: its lines in reading order beside the
// picture, for a screen reader, and its news on a polite live line, taken
// from the announcer (news.js) that it is given, as its policy says.
// Uses: controls (liveLine).
// Gives: screenSays.
const NO_LINES = '画面に文字はありません。';
const JOINED = '、';

function screenSays(lineList, sayBox, news) {
  let lines = [];
  let table = '';
  let timer = 0;
  const line = liveLine(sayBox);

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

  // The live line, an outlet that waits for the keys to be still: all
  // that waits for it, in one announcement, once it may be taken.
  const mine = news.outlet({ wake: schedule, quiet: true });
  function schedule() {
    clearTimeout(timer);
    timer = 0;
    const wait = mine.due() - performance.now();
    if (wait > 0) {
      line.hold();
      timer = setTimeout(schedule, wait);
      return;
    }
    line.tell(() => mine.take().map((item) => item.words).join(JOINED));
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
      for (const h of heard) if (h.readout === true) news.announce(h.words, true);
      news.announce(heard.filter((h) => h.readout !== true).map((h) => h.words).join(' '), false);
    },
  };
}
