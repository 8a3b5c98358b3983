// 読み上げ's queue (web/page/speech.js, as it takes the announcer's news)
// under node, against a speech synthesis that speaks only when the test
// ends an utterance: what is said in what order, what is cut short, that a
// readout is heard whole, and that nothing is left waiting.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeButton, fakeClock, pageParts } from './support/page_parts.mjs';

const START = 'エンターキーを押してください。点Ｑが移動します。';
const CLOSING = '２０秒 ２００平方センチメートル エンターキーを押してください。';
const PROMPT = '終了しますか。（Ｙ＝１，Ｎ＝９）';
const r = (n) => `時間 ${(0.1 * n).toFixed(1)} 面積 ${n.toFixed(1)}`;

// A speech synthesis whose utterances end when end() says so; its events
// come a moment later, as a browser's do.
function fakeSynthesis({ voices = [{ name: '日本語', lang: 'ja-JP' }], late = false } = {}) {
  const calls = [];
  const utterances = [];
  let queue = [];
  let shown = late ? [] : voices;
  class Utterance extends EventTarget {
    constructor(text = '') {
      super();
      this.text = text;
    }
  }
  const synth = Object.assign(new EventTarget(), {
    speak(u) {
      calls.push(`speak ${u.text}`);
      u.state = 'waiting';
      utterances.push(u);
      queue.push(u);
      if (queue.length === 1) u.state = 'speaking';
    },
    cancel() {
      calls.push('cancel');
      const gone = queue;
      queue = [];
      for (const u of gone) u.state = 'cancelled';
      queueMicrotask(() => gone.forEach((u) => u.dispatchEvent(new Event('error'))));
    },
    getVoices: () => shown.slice(),
  });
  Object.defineProperties(synth, {
    speaking: { get: () => queue.length > 0 },
    pending: { get: () => queue.length > 1 },
  });
  return {
    win: Object.assign(new EventTarget(), { speechSynthesis: synth, SpeechSynthesisUtterance: Utterance }),
    calls,
    utterances,
    // The utterance being said comes to its end.
    end() {
      const u = queue.shift();
      if (!u) return;
      u.state = 'ended';
      if (queue[0]) queue[0].state = 'speaking';
      queueMicrotask(() => u.dispatchEvent(new Event('end')));
    },
    // The browser forgets what it was saying, with no event.
    lose() {
      for (const u of queue) u.state = 'lost';
      queue = [];
    },
    loadVoices() {
      shown = voices;
      synth.dispatchEvent(new Event('voiceschanged'));
    },
    queued: () => queue.length,
  };
}

// 読み上げ on a page of its own: its control, its note, the device's settings.
function speechOn(options = {}, keptOn = false) {
  const clock = fakeClock();
  const synth = fakeSynthesis(options);
  const { readAloud, announcer } = pageParts(['controls', 'news', 'speech'], ['readAloud', 'announcer'], {
    setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout, performance: clock.performance,
    window: { focus() {} },
  });
  const button = new FakeButton();
  const notes = [];
  const note = { say: (words, how) => notes.push([words, !!how?.lasting]), clear: () => notes.push(['']) };
  const store = new Map(keptOn ? [['triangle-lesson.speech', 'on']] : []);
  const kept = { get: (k) => store.get(k) ?? null, set: (k, v) => store.set(k, v) };
  const news = announcer(null);
  const speech = readAloud({ button, note, kept, win: synth.win, news });
  return { clock, synth, button, notes, store, speech, news };
}

// Promises and the synthesis's events run their course.
const settle = () => new Promise((resolve) => setImmediate(resolve));

// Each step: "press" (the control), "say WORDS" or "readout WORDS" (an
// announcement), "end" (the utterance being said ends), "lose" (the
// browser drops it unheard), "stop" (the lesson is over).
async function run(s, steps) {
  for (const step of steps) {
    const [what, ...rest] = step.split(' ');
    const words = rest.join(' ');
    if (what === 'press') s.button.press();
    else if (what === 'say' || what === 'readout') s.news.announce(words, what === 'readout');
    else s.synth[what] ? s.synth[what]() : s.speech[what]();
    await settle();
  }
}
const states = (s) => s.synth.utterances.map((u) => `${u.text}: ${u.state}`);

describe('the order of what is said', () => {
  // [case, steps, the synthesis's calls, what became of each utterance]
  const cases = [
    ['readouts, each heard whole after the one before',
      ['press', `readout ${r(1)}`, `readout ${r(2)}`, `readout ${r(3)}`, 'end', 'end', 'end'],
      [`speak ${r(1)}`, `speak ${r(2)}`, `speak ${r(3)}`],
      [`${r(1)}: ended`, `${r(2)}: ended`, `${r(3)}: ended`]],
    ['other words cut short by the next',
      ['press', `say ${START}`, `say ${PROMPT}`, 'end'],
      [`speak ${START}`, 'cancel', `speak ${PROMPT}`],
      [`${START}: cancelled`, `${PROMPT}: ended`]],
    ['a readout cuts other words short; words behind a readout give way to newer words',
      ['press', `say ${START}`, `readout ${r(1)}`, `say ${CLOSING}`, `say ${PROMPT}`, 'end', 'end'],
      [`speak ${START}`, 'cancel', `speak ${r(1)}`, `speak ${PROMPT}`],
      [`${START}: cancelled`, `${r(1)}: ended`, `${PROMPT}: ended`]],
    ['words waiting behind a readout are old news at the next readout',
      ['press', `readout ${r(1)}`, `say ${CLOSING}`, `readout ${r(2)}`, 'end', 'end'],
      [`speak ${r(1)}`, `speak ${r(2)}`],
      [`${r(1)}: ended`, `${r(2)}: ended`]],
    ['a press speaks what the screen says now, once',
      [`say ${START}`, 'press', 'end'],
      [`speak ${START}`],
      [`${START}: ended`]],
    ['off again: what is being said stops, nothing waits, nothing more is said',
      ['press', `readout ${r(1)}`, `readout ${r(2)}`, 'press', `readout ${r(3)}`],
      [`speak ${r(1)}`, 'cancel'],
      [`${r(1)}: cancelled`]],
    ['off and on again: only what the screen says now is said',
      ['press', `readout ${r(1)}`, `readout ${r(2)}`, 'press', 'press', 'end', 'end'],
      [`speak ${r(1)}`, 'cancel', `speak ${r(2)}`],
      [`${r(1)}: cancelled`, `${r(2)}: ended`]],
    ['the end: what is being said stops and nothing that waited follows',
      ['press', `readout ${r(1)}`, `readout ${r(2)}`, 'stop', 'end'],
      [`speak ${r(1)}`, 'cancel'],
      [`${r(1)}: cancelled`]],
    ['an utterance the browser dropped with no end holds nothing back',
      ['press', `readout ${r(1)}`, 'lose', `readout ${r(2)}`, 'end'],
      [`speak ${r(1)}`, `speak ${r(2)}`],
      [`${r(1)}: lost`, `${r(2)}: ended`]],
  ];
  for (const [name, steps, calls, became] of cases) {
    test(name, async () => {
      const s = speechOn();
      await run(s, steps);
      assert.deepEqual(s.synth.calls, calls);
      assert.deepEqual(states(s), became);
      // Nothing left: the synthesis has no utterance, and the page no timer.
      for (const u of s.synth.utterances) assert.deepEqual([u.lang, u.voice?.name], ['ja-JP', '日本語']);
      await run(s, ['end']);
      assert.equal(s.synth.calls.length, calls.length, 'more was said after the last');
      assert.equal(s.synth.queued(), 0);
      assert.equal(s.clock.pending(), 0);
    });
  }
});

describe('the voice', () => {
  test('words said before the voices are loaded wait for them, and are said then', async () => {
    const s = speechOn({ late: true });
    await run(s, ['press', `readout ${r(1)}`, `say ${CLOSING}`]);
    assert.deepEqual(s.synth.calls, []);
    s.synth.loadVoices();
    await run(s, ['end', 'end']);
    assert.deepEqual(s.synth.calls, [`speak ${r(1)}`, `speak ${CLOSING}`]);
    assert.equal(s.button.getAttribute('aria-pressed'), 'true');
    assert.equal(s.clock.pending(), 0, 'the wait for the voices was left running');
  });

  // [case, the browser's voices, loaded late and never, what the note says]
  const none = [
    ['voices, none Japanese', { voices: [{ name: 'English', lang: 'en-US' }] }, false],
    ['voices that never come', { late: true }, true],
  ];
  for (const [name, options, wait] of none) {
    test(`${name}: off, and the note says why, to stay`, async () => {
      const s = speechOn(options);
      await run(s, ['press', `say ${START}`]);
      if (wait) s.clock.advance(1500);
      await settle();
      assert.deepEqual(s.synth.calls, []);
      assert.equal(s.button.getAttribute('aria-pressed'), 'false');
      assert.deepEqual(s.notes.at(-1), ['日本語の声がないので、読み上げはできません。', true]);
      // A second press says so again at once, and speaks nothing.
      await run(s, ['press', `say ${START}`]);
      assert.deepEqual(s.synth.calls, []);
      assert.deepEqual(s.notes.at(-1), ['日本語の声がないので、読み上げはできません。', true]);
    });
  }

  test('kept on from an earlier visit: on from the start, and remembered off', async () => {
    const s = speechOn({}, true);
    await run(s, [`say ${START}`, 'end']);
    assert.deepEqual(s.synth.calls, [`speak ${START}`]);
    assert.equal(s.button.getAttribute('aria-pressed'), 'true');
    await run(s, ['press', `say ${PROMPT}`]);
    assert.equal(s.store.get('triangle-lesson.speech'), 'off');
    assert.deepEqual(s.synth.calls, [`speak ${START}`]);
  });
});
