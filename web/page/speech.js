// 読み上げ: the announcements in a Japanese voice. Speech never holds the
// lesson back: it runs beside it. A readout is the pupil's own data and is
// heard in full, after the one before; any other words are news only until
// the next announcement, which cuts them short. `win` is the browser's
// window (its speechSynthesis, its events); `kept` the device's settings;
// `note` the line that says when there is no voice.
const SPEECH_KEY = 'triangle-lesson.speech';
const VOICES_MS = 1500;
const NO_SPEECH = 'このブラウザーでは読み上げはできません。';
const NO_VOICE = '日本語の声がないので、読み上げはできません。';

function readAloud({ button, note, kept, win }) {
  const synth = () => (win.speechSynthesis && typeof win.SpeechSynthesisUtterance === 'function'
    ? win.speechSynthesis : null);
  let wanted = false;  // the pupil's choice
  let voice;           // undefined: not looked for yet; null: none in Japanese
  let looking = null;
  let unlocked = false;
  let last = null;     // the last announcement, for a press of the control
  const queue = [];
  let current = null;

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

  function next() {
    const s = synth();
    if (!s || current || !queue.length || !voice) return;
    const item = queue.shift();
    const utterance = new win.SpeechSynthesisUtterance(item.words);
    utterance.lang = 'ja-JP';
    utterance.voice = voice;
    const done = () => {
      if (current !== item) return;
      current = null;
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
    queue.length = 0;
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

  function cancel() {
    const s = synth();
    queue.length = 0;
    if (current) {
      current = null;
      if (s) s.cancel();
    }
  }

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
    if (last) queue.push(last);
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
    // Words to be heard now; a readout is heard whole.
    say(words, readout = false) {
      last = { words, readout };
      const s = synth();
      if (!wanted || !s || voice === null) return;
      // A browser that lost an utterance's end: nothing is being said.
      if (current && !s.speaking && !s.pending) current = null;
      for (let i = queue.length; i--;) if (!queue[i].readout) queue.splice(i, 1);
      if (current && !current.readout) {
        current = null;
        s.cancel();
      }
      queue.push({ words, readout });
      if (voice) next();
    },
    // The lesson is over: nothing more to say but the end's words.
    stop: cancel,
  };
}
