// What the tests of the page's texts set in front of the page's scripts,
// and what they read back: the program's calls of Module.lessonText, each
// announcement the status line showed, the copies to the clipboard, and a
// recorded speech synthesis in place of the browser's. The page's address
// chooses (its query, which the page ignores):
//   voices=ja    a Japanese voice among others (the default)
//   voices=late  the same, loaded only after the page, as Chromium does
//   voices=none  voices, none of them Japanese
//   voices=absent no speech synthesis at all
//   hold         an utterance ends only when the test calls __says.finish()
//   storage=blocked  localStorage throws, as with storage blocked
// Self-contained, so that a test server can set its source in front of the
// page's scripts too; it must come before probe.mjs's pageProbe, so that
// the recorded speech's own timers are not the page's.
import { pageProbe } from './probe.mjs';
import { openProbed } from './shared.mjs';

export function saysProbe() {
  const options = new URLSearchParams(location.search);
  const mode = options.get('voices') || 'ja';
  const hold = options.has('hold');
  const later = window.setTimeout.bind(window);
  const now = () => performance.now();
  const record = { texts: [], said: [], speech: [], copied: [] };

  // The program's calls, as they come.
  let module;
  Object.defineProperty(window, 'Module', {
    configurable: true,
    get: () => module,
    set(value) {
      module = value;
      if (value && typeof value.lessonText === 'function' && !value.lessonText.recorded) {
        const own = value.lessonText;
        value.lessonText = function lessonText(json) {
          record.texts.push({ at: now(), json });
          return own.call(this, json);
        };
        value.lessonText.recorded = true;
      }
    },
  });

  // Every announcement the status line showed, when it showed: a change of
  // its words, as a screen reader hears one (the same words set again are
  // no news to it).
  document.addEventListener('DOMContentLoaded', () => {
    const box = document.getElementById('say');
    if (!box) return;
    let last = box.textContent;
    new MutationObserver(() => {
      if (box.textContent === last) return;
      last = box.textContent;
      if (last) record.said.push({ at: now(), text: last });
    }).observe(box, { childList: true, characterData: true, subtree: true });
  });

  // What the page gives the clipboard's own call.
  if (navigator.clipboard && navigator.clipboard.writeText) {
    const write = navigator.clipboard.writeText.bind(navigator.clipboard);
    navigator.clipboard.writeText = (text) => {
      record.copied.push(text);
      return write(text);
    };
  }

  if (options.get('storage') === 'blocked') {
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get() { throw new DOMException('storage is blocked', 'SecurityError'); },
    });
  }

  // The recorded speech: each utterance in order with its words, language
  // and voice, and what became of it (waiting, speaking, ended, cancelled).
  // An utterance takes 40 ms a character, or, held, until finish().
  const define = (name, value) => Object.defineProperty(window, name, { configurable: true, writable: true, value });
  if (mode === 'absent') {
    define('speechSynthesis', undefined);
    define('SpeechSynthesisUtterance', undefined);
  } else {
    const voice = (name, lang) => ({ name, lang, voiceURI: name, localService: true, default: false });
    const others = [voice('English', 'en-US'), voice('Deutsch', 'de-DE')];
    const all = mode === 'none' ? others : [others[0], voice('日本語', 'ja-JP'), others[1]];
    let voices = mode === 'late' ? [] : all;
    class Utterance extends EventTarget {
      constructor(text = '') {
        super();
        Object.assign(this, { text, lang: '', voice: null, rate: 1, pitch: 1, volume: 1 });
      }
    }
    const synth = new EventTarget();
    let queue = [];
    const fire = (u, type, fields = {}) => {
      const event = Object.assign(new Event(type), fields);
      u.dispatchEvent(event);
      if (typeof u[`on${type}`] === 'function') u[`on${type}`](event);
    };
    const entry = (u) => record.speech.find((e) => e.utterance === u);
    function begin() {
      const u = queue[0];
      if (!u || u.begun) return;
      u.begun = true;
      entry(u).state = 'speaking';
      fire(u, 'start');
      if (!hold) later(() => end(u), 40 * [...u.text].length);
    }
    function end(u) {
      if (queue[0] !== u) return;
      queue.shift();
      entry(u).state = 'ended';
      fire(u, 'end');
      begin();
    }
    Object.assign(synth, {
      speak(u) {
        if (!(u instanceof Utterance)) throw new TypeError('not an utterance');
        record.speech.push({ call: 'speak', text: u.text, lang: u.lang, voice: u.voice && u.voice.name,
          state: 'waiting', utterance: u });
        queue.push(u);
        queueMicrotask(begin);
      },
      cancel() {
        record.speech.push({ call: 'cancel' });
        const gone = queue;
        queue = [];
        for (const u of gone) entry(u).state = 'cancelled';
        queueMicrotask(() => gone.forEach((u) => fire(u, 'error', { error: u.begun ? 'interrupted' : 'canceled' })));
      },
      getVoices: () => voices.slice(),
      pause() {},
      resume() {},
    });
    Object.defineProperty(synth, 'speaking', { get: () => queue.length > 0 && !!queue[0].begun });
    Object.defineProperty(synth, 'pending', { get: () => queue.some((u) => !u.begun) });
    Object.defineProperty(synth, 'paused', { get: () => false });
    if (mode === 'late') {
      later(() => {
        voices = all;
        synth.dispatchEvent(new Event('voiceschanged'));
      }, 300);
    }
    define('speechSynthesis', synth);
    define('SpeechSynthesisUtterance', Utterance);
    record.finish = () => queue[0] && end(queue[0]);
  }

  window.__says = {
    ...record,
    // The record as JSON can carry it: the speech's calls without their utterances.
    read() {
      return {
        texts: record.texts,
        said: record.said,
        copied: record.copied,
        speech: record.speech.map(({ utterance, ...rest }) => rest),
      };
    },
    finish: () => record.finish && record.finish(),
  };
}

// For serve(): the page's own scripts, and in place of the program one
// line that says it started; the tests call its hooks as the program does.
export const noProgram = { '/lesson.js': Buffer.from('Module.calledRun = true;\n') };

// A Playwright page of `url` (with `query`) in a browser (a context of its
// own) or a context, with the recorded texts and speech and probe.mjs's
// probe, once its program has started; close() closes what it opened.
export async function openSays(owner, url, query = '', options = {}) {
  const opened = await openProbed(owner, `${url}${query ? `?${query}` : ''}`, [saysProbe, pageProbe], { options });
  await opened.page.waitForFunction(() => typeof Module !== 'undefined' && Module.calledRun);
  return opened;
}

// The speech calls in short: "speak WORDS" and "cancel".
export const speechCalls = (speech) => speech.map((c) => (c.call === 'speak' ? `speak ${c.text}` : 'cancel'));

// Texts of the list items of a Playwright aria snapshot, in order.
export function listItems(snapshot) {
  return [...snapshot.matchAll(/^\s*- listitem: (.*)$/gm)].map(([, text]) => (text.startsWith('"')
    ? JSON.parse(text) : text));
}
