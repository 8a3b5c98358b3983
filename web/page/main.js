// The page's life: the parts put together, the hooks the program
// (lesson.js) uses on Module, the end, and a line that says so when the
// program cannot run.
// Uses: kept (deviceSettings); controls (noteLine); fit (picturePainter,
//   fitPicture); fullscreen (fullScreen, fullScreenControl); keys
//   (keyboard); news (announcer); speech (readAloud); says (screenSays);
//   copy (copyControl); graph (pupilGraph); class (tableReadouts,
//   classSending).
// Gives: lessonPage (what the joined script runs).
function lessonPage() {
  const canvas = document.getElementById('screen');
  const painter = picturePainter(canvas);

  // Full screen is decided before the first fit, so that its control never
  // comes or goes under a placed picture.
  const fullButton = document.getElementById('full');
  const fullscreen = fullScreen(document.documentElement, document);
  if (fullButton) fullButton.hidden = !fullscreen.allowed;
  const fit = fitPicture(canvas, document.getElementById('stage'), painter);

  const keys = [];
  const typing = keyboard(keys, () => { if (module.lessonWake) module.lessonWake(); }, fullscreen, canvas);
  // A tap or a click on the picture is Enter; a finger that moves on it
  // scrolls a small window's page instead.
  canvas.addEventListener('click', () => typing.typeKey('enter'));

  const note = noteLine(document.getElementById('note'));
  const kept = deviceSettings(window);
  const news = announcer(window);
  const says = screenSays(document.getElementById('lines'), document.getElementById('say'), news);
  const speech = readAloud({ button: document.getElementById('speech'), note, kept, win: window, news });
  copyControl(document.getElementById('copy'), says.table, note);
  const graph = pupilGraph(canvas, document.getElementById('stage'), document.getElementById('foot'));
  const classroom = classSending({ kept, foot: document.getElementById('foot') });
  fullScreenControl(fullButton, fullscreen, note, fit);

  // How long a script that loaded and ran may take to start its program;
  // one that never does is the wrong file, or broken without a word.
  const START_MS = 4000;
  let startWatch = 0;
  let over = false;

  function finish(panel) {
    if (over) return;
    over = true;
    clearTimeout(startWatch);
    typing.stop();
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
    // The lesson's rows as RGBA, and which of them changed (picturePainter's show).
    lessonShow: (pixels, top, rows, left, right) => painter.show(pixels, top, rows, left, right),
    // The frame as last shown, at the lesson's own size.
    lessonFrame: () => painter.frame,
    lessonText(json) {
      says.take(json);
      classroom.take(says.table());
    },
    // The lesson's phase: the graph of the run once Q has stopped, gone
    // when the next run begins.
    lessonPhase(name) {
      classroom.phase(name);
      if (name === 'closing') graph.show(tableReadouts(says.table()));
      else if (name === 'start' || name === 'motion') graph.hide();
    },
    lessonEnded() {
      classroom.ended();
      finish('ended');
      const words = document.getElementById('ended')?.firstChild?.textContent.trim();
      if (words) news.announce(words);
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
}
