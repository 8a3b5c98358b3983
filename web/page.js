// The page around the lesson: the canvas at a whole-number scale in the
// room the texts leave, the keyboard and the keys on the screen, what the
// screen says as text (for a screen reader, aloud, and the table to copy),
// full screen, the end, and a line that says so when the program cannot
// run. The program (lesson.js) uses the hooks on Module.
'use strict';

var Module = (function () {
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const context = canvas.getContext('2d', { alpha: false });
  const picture = context.createImageData(canvas.width, canvas.height);
  const rowBytes = canvas.width * 4;

  // Full screen, where the browser and the page around the lesson allow
  // it; decided before the first fit, so that the control never comes or
  // goes under a placed picture.
  const root = document.documentElement;
  const fullButton = document.getElementById('full');
  const fullscreen = {
    allowed: Boolean((document.fullscreenEnabled || document.webkitFullscreenEnabled) &&
      (root.requestFullscreen || root.webkitRequestFullscreen)),
    on: () => Boolean(document.fullscreenElement || document.webkitFullscreenElement),
    enter: () => (root.requestFullscreen ? root.requestFullscreen() : root.webkitRequestFullscreen()),
    exit: () => (document.exitFullscreen ? document.exitFullscreen() : document.webkitExitFullscreen()),
  };
  if (fullButton) fullButton.hidden = !fullscreen.allowed;

  // The canvas within the stage, the room between the texts, so that it
  // never covers them: at the largest whole number of device pixels per
  // lesson pixel that fits, centred, its corner on a device pixel, so that
  // every lesson pixel is a square of whole device pixels. Browsers lay
  // boxes out in fractions of a CSS pixel (1/64, 1/60) that few zooms turn
  // into whole device pixels; a transform is not rounded so, so the canvas
  // keeps its own size and the transform scales and places it. A stage too
  // small for one device pixel each gets the picture shrunk to fit,
  // smoothed.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const room = stage.getBoundingClientRect();
    const left = room.left + window.scrollX;
    const top = room.top + window.scrollY;
    const scale = Math.floor(Math.min(room.width * ratio / canvas.width, room.height * ratio / canvas.height));
    let zoom, x, y;
    if (scale >= 1) {
      // In device pixels: centred, and kept inside the stage.
      zoom = scale / ratio;
      const place = (start, free) => {
        const at = Math.round((start + free / 2) * ratio);
        return Math.min(Math.max(at, Math.ceil(start * ratio)), Math.floor((start + free) * ratio)) / ratio;
      };
      x = place(left, room.width - canvas.width * zoom);
      y = place(top, room.height - canvas.height * zoom);
    } else {
      zoom = Math.max(0, Math.min(room.width / canvas.width, room.height / canvas.height));
      x = left + (room.width - canvas.width * zoom) / 2;
      y = top + (room.height - canvas.height * zoom) / 2;
    }
    canvas.classList.toggle('shrunk', scale < 1);
    canvas.style.transform = `matrix(${zoom}, 0, 0, ${zoom}, ${x}, ${y})`;
  }
  new ResizeObserver(fit).observe(stage);
  window.addEventListener('resize', fit);
  // A zoom, or a move to a screen of other pixels, changes the device
  // pixels per CSS pixel, maybe with no resize. The canvas's own box stays
  // 640 x 400 CSS pixels, so its size in device pixels tells; a browser
  // that cannot tell that has the resolution query.
  try {
    new ResizeObserver(fit).observe(canvas, { box: 'device-pixel-content-box' });
  } catch {
    // fit() runs on the query's changes below all the same
  }
  function watchZoom() {
    matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`).addEventListener('change', () => {
      fit();
      watchZoom();
    }, { once: true });
  }
  watchZoom();
  fit();

  // Key presses for the program, in its own terms: what the key table
  // (screen/keys.h) reads them by.
  const keys = [];
  let over = false;
  function type(press) {
    if (over) return;
    keys.push(press);
    if (module.lessonWake) module.lessonWake();
  }

  // The keyboard: every key goes to the program, whose key table knows
  // which are no press (a modifier alone, an input method's switch) and
  // how to read one an input method holds (key "Process", keyCode 229).
  // Only the browser's own keys stay its: shortcuts with Ctrl, Meta or Alt
  // (AltGraph types), reload, full screen, its tools.
  const browsers = new Set(['F5', 'F11', 'F12']);
  function onKey(event) {
    if (event.ctrlKey || event.metaKey || (event.altKey && !event.getModifierState('AltGraph'))) return;
    if (browsers.has(event.key)) return;
    // Esc in full screen is the browser's: it brings the page back.
    if (event.key === 'Escape' && fullscreen.on()) return;
    event.preventDefault();
    type({
      key: event.key,
      code: event.code,
      shift: event.shiftKey,
      composing: event.isComposing || event.keyCode === 229,
      repeat: event.repeat,
    });
  }
  window.addEventListener('keydown', onKey);

  // The keys on the screen, for a finger or a mouse: each types what its
  // key on the keyboard types (Ａ as the screen writes it). A press counts
  // when it goes down; the click that follows is the same press. None
  // takes the focus, so Enter on the keyboard never presses one of them too.
  const typed = {
    enter: { key: 'Enter', code: 'Enter' },
    a: { key: 'Ａ', code: 'KeyA' },
    1: { key: '１', code: 'Digit1' },
    9: { key: '９', code: 'Digit9' },
  };
  const typeKey = (name) => type({ ...typed[name], shift: false, composing: false, repeat: false });
  for (const button of document.querySelectorAll('#keys button[data-key]')) {
    const name = button.dataset.key;
    if (!(name in typed)) continue;
    let down = false;
    button.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      // In a frame of another page, the keyboard comes to the lesson from now on.
      window.focus();
      down = true;
      typeKey(name);
    });
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      // A click with no press before it: a driver's, or a browser's without pointer events.
      if (!down) typeKey(name);
      down = false;
    });
    button.addEventListener('contextmenu', (event) => event.preventDefault());
  }
  // A tap or a click on the picture is Enter; a finger that moves on it
  // scrolls a small window's page instead.
  canvas.addEventListener('click', () => typeKey('enter'));

  // A control beside the keys: acts on its click (a tap's or a mouse's, or
  // a screen reader's), and like the keys never takes the focus, so the
  // next key typed still goes to the lesson.
  function control(button, act) {
    if (!button) return;
    button.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      window.focus();
    });
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('contextmenu', (event) => event.preventDefault());
    button.addEventListener('click', act);
  }

  // Settings kept on this device; a page from a folder, or with its
  // storage blocked, works without them.
  const kept = {
    get(name) {
      try {
        return window.localStorage.getItem(name);
      } catch {
        return null;
      }
    },
    set(name, value) {
      try {
        window.localStorage.setItem(name, value);
      } catch {
        // not kept: the page goes on as set
      }
    },
  };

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
  const note = (() => {
    const box = document.getElementById('note');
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
  })();

  // What the screen says, as text: its lines in reading order for a screen
  // reader, beside the picture.
  const lineList = document.getElementById('lines');
  const NO_LINES = '画面に文字はありません。';
  let screenLines = [];
  function showLines(lines) {
    if (!lineList) return;
    const texts = lines.length ? lines.map((line) => line.join(' ')) : [NO_LINES];
    while (lineList.children.length > texts.length) lineList.lastElementChild.remove();
    texts.forEach((words, i) => {
      const item = lineList.children[i] || lineList.appendChild(document.createElement('li'));
      if (item.textContent !== words) item.textContent = words;
    });
  }

  // Each announcement in the status line (polite), and aloud when 読み上げ is on.
  const tellSay = telling(document.getElementById('say'));
  let lastSaid = '';
  function announce(words) {
    if (!words) return;
    lastSaid = words;
    tellSay(words);
    speech.say(words);
  }

  // 読み上げ: the announcements in a Japanese voice. Speech never holds
  // the lesson back: it runs beside it. A readout is the pupil's own data
  // and is heard in full, after the one before; any other words are news
  // only until the next announcement, which cuts them short.
  const READOUT = /^時間 \S+ 面積 \S+$/;
  const VOICES_MS = 1500;
  const speech = (() => {
    const button = document.getElementById('speech');
    const KEY = 'triangle-lesson.speech';
    const synth = () => (window.speechSynthesis && typeof window.SpeechSynthesisUtterance === 'function'
      ? window.speechSynthesis : null);
    let wanted = false;  // the pupil's choice
    let voice;           // undefined: not looked for yet; null: none in Japanese
    let looking = null;
    let unlocked = false;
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
      const utterance = new window.SpeechSynthesisUtterance(item.words);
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

    const NO_SPEECH = 'このブラウザーでは読み上げはできません。';
    const NO_VOICE = '日本語の声がないので、読み上げはできません。';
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
      kept.set(KEY, wanted ? 'on' : 'off');
      note.clear();
      cancel();
      if (!wanted) return show();
      // What the screen says now, from this press: a browser that speaks
      // only after a press (an iPad's) speaks from then on.
      unlocked = true;
      if (lastSaid) queue.push({ words: lastSaid, readout: READOUT.test(lastSaid) });
      if (!voice) return start(s);
      show();
      next();
    }
    control(button, toggle);

    // Kept on from an earlier visit: a browser that speaks only after a
    // press gets one at the first press of any key or tap.
    const unlock = () => {
      window.removeEventListener('pointerdown', unlock, true);
      window.removeEventListener('keydown', unlock, true);
      const s = synth();
      if (!wanted || unlocked || !s || !voice) return;
      unlocked = true;
      if (!current) s.speak(new window.SpeechSynthesisUtterance(''));
    };
    if (kept.get(KEY) === 'on') {
      wanted = true;
      window.addEventListener('pointerdown', unlock, true);
      window.addEventListener('keydown', unlock, true);
      const s = synth();
      if (s) start(s);
      else cannot(NO_SPEECH);
    }

    return {
      say(words) {
        const s = synth();
        if (!wanted || !s || voice === null) return;
        // A browser that lost an utterance's end: nothing is being said.
        if (current && !s.speaking && !s.pending) current = null;
        for (let i = queue.length; i--;) if (!queue[i].readout) queue.splice(i, 1);
        if (current && !current.readout) {
          current = null;
          s.cancel();
        }
        queue.push({ words, readout: READOUT.test(words) });
        if (voice) next();
      },
      // The lesson is over: nothing more to say but the end's words.
      stop: cancel,
    };
  })();

  // 表をコピー: the readouts of the table on the screen, tab-separated, for
  // a spreadsheet: a header row, then time and area of each readout, as
  // the screen prints them.
  function tableText() {
    const time = screenLines.find((line) => line[0] === '時間');
    const area = screenLines.find((line) => line[0] === '面積');
    if (!time || !area) return null;
    const rows = [`${time[0]}\t${area[0]}\n`];
    for (let i = 1; i < Math.min(time.length, area.length); ++i) rows.push(`${time[i]}\t${area[i]}\n`);
    return rows;
  }

  // The clipboard's own call where the browser has it and lets the page
  // use it; else the older copy command, which works from a folder too.
  function oldCopy(text) {
    let put = false;
    const onCopy = (event) => {
      event.clipboardData.setData('text/plain', text);
      event.preventDefault();
      put = true;
    };
    document.addEventListener('copy', onCopy);
    try {
      document.execCommand('copy');
    } catch {
      put = false;
    } finally {
      document.removeEventListener('copy', onCopy);
    }
    return put;
  }
  function copyText(text) {
    const old = () => (oldCopy(text) ? undefined : Promise.reject(new Error('not copied')));
    if (navigator.clipboard && navigator.clipboard.writeText) {
      try {
        return navigator.clipboard.writeText(text).catch(old);
      } catch {
        // a browser that throws instead of refusing
      }
    }
    return Promise.resolve().then(old);
  }
  control(document.getElementById('copy'), () => {
    const rows = tableText();
    if (!rows) return note.say('表が画面にありません。');
    if (rows.length < 2) return note.say('まだ数値がありません。');
    copyText(rows.join('')).then(
      () => note.say(`表をコピーしました（${rows.length - 1}回分）。`),
      () => note.say('コピーできませんでした。'));
  });

  // 全画面: the whole page, the key line with it; the same control or Esc
  // brings it back. The picture is fitted anew as the window changes.
  control(fullButton, () => {
    try {
      const asked = fullscreen.on() ? fullscreen.exit() : fullscreen.enter();
      if (asked && asked.catch) asked.catch(() => note.say('全画面にできませんでした。'));
    } catch {
      note.say('全画面にできませんでした。');
    }
  });
  const fullChanged = () => {
    if (fullButton) fullButton.setAttribute('aria-pressed', String(fullscreen.on()));
    fit();
  };
  document.addEventListener('fullscreenchange', fullChanged);
  document.addEventListener('webkitfullscreenchange', fullChanged);

  // How long a script that loaded and ran may take to start its program;
  // one that never does is the wrong file, or broken without a word.
  const START_MS = 4000;
  let startWatch = 0;

  function finish(panel) {
    if (over) return;
    over = true;
    clearTimeout(startWatch);
    window.removeEventListener('keydown', onKey);
    document.getElementById('keys').hidden = true;
    document.getElementById(panel).hidden = false;
    const tools = document.getElementById('tools');
    if (tools && panel === 'failed') tools.hidden = true;
    speech.stop();
    note.settle();
  }

  const again = document.getElementById('again');
  if (again) {
    // Only a press that began on the button, or Enter on it: a finger that
    // ended the lesson on １ lifts where the button now shows, and its click
    // must not start the lesson again.
    let pressed = false;
    again.addEventListener('pointerdown', () => { pressed = true; });
    again.addEventListener('click', (event) => {
      if (pressed || event.detail === 0) location.reload();
      pressed = false;
    });
  }

  // The program cannot run: a script cut short or not JavaScript at all (a
  // syntax error), an abort, or an error thrown out of the program. Each
  // reaches the page as an uncaught error.
  const failed = () => finish('failed');
  window.addEventListener('error', failed);
  window.addEventListener('unhandledrejection', failed);

  const module = {
    lessonKeys: keys,
    lessonWake: null,
    // The canvas rows top .. top + rows - 1 as RGBA; the whole frame
    // without top and rows.
    lessonShow(pixels, top = 0, rows = pixels.length / rowBytes) {
      picture.data.set(pixels.subarray(0, rows * rowBytes), top * rowBytes);
      context.putImageData(picture, 0, 0, 0, top, canvas.width, rows);
    },
    // What the screen says now (JSON): { lines: [[entry, ...], ...] top to
    // bottom, each line's entries left to right; say: what is new, to be
    // heard now, or "" }. Words the page cannot read change nothing.
    lessonText(json) {
      let text;
      try {
        text = JSON.parse(json);
      } catch {
        return;
      }
      if (!text || !Array.isArray(text.lines)) return;
      screenLines = text.lines.filter(Array.isArray).map((line) => line.map(String));
      showLines(screenLines);
      if (typeof text.say === 'string') announce(text.say);
    },
    lessonEnded() {
      finish('ended');
      const words = document.getElementById('ended')?.firstChild?.textContent.trim();
      if (words) announce(words);
      if (again) again.focus();
    },
    // lesson.js is in: its program must now start.
    lessonLoaded() {
      if (!module.calledRun && !over) startWatch = setTimeout(failed, START_MS);
    },
    onRuntimeInitialized() {
      clearTimeout(startWatch);
    },
    // The program aborted, or its script is missing.
    onAbort: failed,
  };

  // A page that can be installed keeps its files for use with no network;
  // a page opened from a folder has them already.
  if (document.querySelector('link[rel=manifest]') && 'serviceWorker' in navigator &&
      /^https?:$/.test(location.protocol)) {
    navigator.serviceWorker.register('service-worker.js').catch(() => {});
  }
  return module;
})();
