// What the screen says, as text: its lines in reading order beside the
// picture, for a screen reader, and each announcement in a polite status
// line, and aloud when 読み上げ is on.
const NO_LINES = '画面に文字はありません。';
const READOUT = /^時間 \S+ 面積 \S+$/;

function screenSays(lineList, sayBox, speech) {
  const tellSay = telling(sayBox);
  let lines = [];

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

  function announce(words) {
    if (!words) return;
    tellSay(words);
    speech.say(words, READOUT.test(words));
  }

  return {
    // The lines on the screen now, each its entries' texts.
    lines: () => lines,
    // What the screen says now (JSON): { lines: [[entry, ...], ...] top to
    // bottom, each line's entries left to right; say: what is new, to be
    // heard now, or "" }. Words the page cannot read change nothing.
    take(json) {
      let text;
      try {
        text = JSON.parse(json);
      } catch {
        return;
      }
      if (!text || !Array.isArray(text.lines)) return;
      show(text.lines.filter(Array.isArray).map((line) => line.map(String)));
      if (typeof text.say === 'string') announce(text.say);
    },
    announce,
  };
}
