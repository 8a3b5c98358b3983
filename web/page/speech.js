// 読み上げ: the news in a Japanese voice, an outlet of the announcer
// (news.js), whose policy says what is heard whole and what is cut short.
// Speech never holds the lesson back: it runs beside it. `win` is the
// browser's window (its speechSynthesis, its events); `kept` the device's
// settings; `note` the line that says when there is no voice.
// `news` is the announcer it takes its news from.
// Uses: controls (control).
// Gives: readAloud.
const SPEECH_KEY = 'triangle-lesson.speech';
const VOICES_MS = 1500;
const NO_SPEECH = 'このブラウザーでは読み上げはできません。';
const NO_VOICE = '日本語の声がないので、読み上げはできません。';

function readAloud({ button, note, kept, win, news }) {
  const synth = () => (win.speechSynthesis && typeof win.SpeechSynthesisUtterance === 'function'
    ? win.speechSynthesis : null);
  let wanted = false;  // the pupil's choice
  let voice;           // undefined: not looked for yet; null: none in Japanese
  let looking = null;
  let unlocked = false;
  let current = null;  // what is being said

  // The browser's voices; some browsers load them after the page.
  function voices(s) {
    const now = s.getVoices();
    if (now.length) return Promise.resolve(now);
    return new Promise((resolve) => {
      const done = () => {
        clearTimeout(timer);
        s.removeEventListener('voiceschanged', done);
        resolve(s.getVoices());
      };
      const timer = setTimeout(done, VOICES_MS);
      s.addEventListener('voiceschanged', done);
    });
  }
  const japanese = (list) => list.find((v) => /^ja([-_]|$)/i.test(v.lang)) || null;

  function show() {
    if (button) button.setAttribute('aria-pressed', String(wanted && voice !== null && !!synth()));
  }

  // The next of the news, when nothing is being said.
  function next() {
    const s = synth();
    if (!wanted || !s || voice === null) return mine.drop();
    // A browser that lost an utterance's end: nothing is being said.
    if (current && !s.speaking && !s.pending) {
      current = null;
      mine.told();
    }
    if (current || !voice) return;
    const [item] = mine.take(1);
    if (!item) return;
    const utterance = new win.SpeechSynthesisUtterance(item.words);
    utterance.lang = 'ja-JP';
    utterance.voice = voice;
    const done = () => {
      if (current !== item) return;
      current = null;
      mine.told();
      next();
    };
    utterance.addEventListener('end', done);
    utterance.addEventListener('error', done);
    current = item;
    s.speak(utterance);
  }

  // The voice to speak with, looked for once; words wait for it.
  function find(s) {
    if (voice !== undefined) return Promise.resolve(voice);
    looking ??= voices(s).then((list) => {
      voice = japanese(list);
      looking = null;
      return voice;
    });
    return looking;
  }

  const cannot = (words) => {
    wanted = false;
    mine.drop();
    show();
    note.say(words, { lasting: true });
  };

  // On: speak from now, once the voice is found; with no Japanese voice
  // the control says so instead.
  function start(s) {
    return find(s).then((found) => {
      if (!wanted) return;
      if (!found) return cannot(NO_VOICE);
      show();
      next();
    });
  }

  // What is being said stops (an utterance the browser lost needs no cancel).
  function hush() {
    const s = synth();
    if (!current) return;
    current = null;
    mine.told();
    if (s && (s.speaking || s.pending)) s.cancel();
  }
  function cancel() {
    mine.drop();
    hush();
  }
  const mine = news.outlet({ wake: next, cut: hush });

  function toggle() {
    const s = synth();
    if (!s) return cannot(NO_SPEECH);
    if (voice === null) return cannot(NO_VOICE);
    wanted = !wanted;
    kept.set(SPEECH_KEY, wanted ? 'on' : 'off');
    note.clear();
    cancel();
    if (!wanted) return show();
    // What the screen says now, from this press: a browser that speaks
    // only after a press (an iPad's) speaks from then on.
    unlocked = true;
    const latest = news.latest();
    if (latest) mine.retell(latest);
    if (!voice) return start(s);
    show();
    next();
  }
  control(button, toggle);

  // Kept on from an earlier visit: a browser that speaks only after a
  // press gets one at the first press of any key or tap.
  const unlock = () => {
    win.removeEventListener('pointerdown', unlock, true);
    win.removeEventListener('keydown', unlock, true);
    const s = synth();
    if (!wanted || unlocked || !s || !voice) return;
    unlocked = true;
    if (!current) s.speak(new win.SpeechSynthesisUtterance(''));
  };
  if (kept.get(SPEECH_KEY) === 'on') {
    wanted = true;
    win.addEventListener('pointerdown', unlock, true);
    win.addEventListener('keydown', unlock, true);
    const s = synth();
    if (s) start(s);
    else cannot(NO_SPEECH);
  }

  return {
    // The lesson is over: nothing more to say but the end's words.
    stop: cancel,
  };
}
