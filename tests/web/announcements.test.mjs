// When the page's live line (web/page/says.js, an outlet of the announcer
// in news.js) says what, under node on a clock the test moves: a screen
// reader drops what it was saying at each key press, so readouts that come
// while keys are pressed go on the line together once the keys are still;
// other words go on it at once. An outlet that does not wait for quiet
// (the voice's) gets every announcement at once.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fakeClock, pageParts } from './support/page_parts.mjs';

const START = 'エンターキーを押してください。点Ｑが移動します。';
const PROMPT = '終了しますか。（Ｙ＝１，Ｎ＝９）';
const r = (n) => `時間 ${(0.1 * n).toFixed(1)} 面積 ${n.toFixed(1)}`;

function lineOnClock() {
  const clock = fakeClock();
  const { screenSays, announcer } = pageParts(['controls', 'news', 'says'], ['screenSays', 'announcer'], {
    setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout, performance: clock.performance, window: {},
  });
  const shown = [];
  let words = '';
  const box = {
    get textContent() { return words; },
    set textContent(w) { words = w; shown.push([clock.now, w]); },
  };
  const spoken = [];
  const keys = new EventTarget();
  const news = announcer(keys);
  const says = screenSays(null, box, news);
  const voice = news.outlet({
    wake() {
      for (const item of voice.take()) spoken.push([clock.now, item.words, item.readout]);
    },
  });
  return { clock, says, news, shown, spoken, press: () => keys.dispatchEvent(new Event('keydown')) };
}

// Each step at its time (ms): "press" a key, "text WORDS" a frame that
// says WORDS, "taken WORDS" a frame whose WORDS the program marks as a
// readout, or "readout WORDS"/"words WORDS" announced as what they are.
function play(steps, until = 2000) {
  const line = lineOnClock();
  for (const [at, step] of steps) {
    line.clock.advance(at - line.clock.now);
    const [what, ...rest] = step.split(' ');
    const words = rest.join(' ');
    if (what === 'press') line.press();
    else if (what === 'text' || what === 'taken') {
      const heard = words ? [{ words, readout: what === 'taken' }] : [];
      line.says.take(JSON.stringify({ lines: [], say: words, heard }));
    }
    else line.news.announce(words, what === 'readout');
  }
  line.clock.advance(until - line.clock.now);
  assert.equal(line.clock.pending(), 0, 'a timer left running');
  return line;
}

// [case, steps, the line's words as they changed [ms, words]]
const cases = [
  ['words other than readouts at once, the line emptied first',
    [[0, `text ${START}`], [500, 'press'], [510, `text ${PROMPT}`]],
    [[0, ''], [60, START], [510, ''], [570, PROMPT]]],
  ['a readout 300 ms after the press that brought it',
    [[0, 'press'], [10, `taken ${r(1)}`]],
    [[300, ''], [360, r(1)]]],
  ['three readouts 150 ms apart: one announcement, in order, after the last press',
    [[0, 'press'], [10, `taken ${r(1)}`], [150, 'press'], [160, `taken ${r(2)}`], [300, 'press'], [310, `taken ${r(4)}`]],
    [[600, ''], [660, `${r(1)}、${r(2)}、${r(4)}`]]],
  ['presses after a readout hold it back until they stop; presses with none waiting change nothing',
    [[0, 'press'], [5, `taken ${r(1)}`], [200, 'press'], [400, 'press'], [1200, 'press'], [1300, 'press']],
    [[700, ''], [760, r(1)]]],
  ['a press between the emptied line and its words holds them back again',
    [[0, 'press'], [5, `taken ${r(1)}`], [330, 'press']],
    [[300, ''], [630, ''], [690, r(1)]]],
  ['a readout with no press before it at once',
    [[0, `readout ${r(3)}`]],
    [[0, ''], [60, r(3)]]],
  ['the same readout again is news again',
    [[0, 'press'], [10, `taken ${r(1)}`], [1000, 'press'], [1010, `taken ${r(1)}`]],
    [[300, ''], [360, r(1)], [1300, ''], [1360, r(1)]]],
  ['other words come at their time, after the readouts still waiting',
    [[0, 'press'], [10, `taken ${r(1)}`], [100, 'press'], [110, `words ${PROMPT}`]],
    [[110, ''], [170, `${r(1)}、${PROMPT}`]]],
  ['other words are news only until the next',
    [[0, `text ${START}`], [20, `text ${PROMPT}`]],
    [[0, ''], [20, ''], [80, PROMPT]]],
  ['what the program does not mark as a readout goes at once, whatever its words',
    [[0, 'press'], [10, `text ${r(1)}`]],
    [[10, ''], [70, r(1)]]],
  ['a frame that says nothing new leaves the line as it is',
    [[0, `text ${START}`], [500, 'press'], [510, 'text ']],
    [[0, ''], [60, START]]],
];
for (const [name, steps, shown] of cases) {
  test(name, () => assert.deepEqual(play(steps).shown, shown));
}

test('speech hears each announcement when it comes, a readout as one', () => {
  const { spoken } = play([[0, 'press'], [10, `taken ${r(1)}`], [150, 'press'], [160, `taken ${r(2)}`],
    [400, `text ${PROMPT}`]]);
  assert.deepEqual(spoken, [[10, r(1), true], [160, r(2), true], [400, PROMPT, false]]);
});
