// 全画面: the whole page, the key line with it, where the browser and the
// page around the lesson allow it; the same control or Esc brings it back.
// Uses: controls (control).
// Gives: fullScreen, fullScreenControl.
function fullScreen(root, doc) {
  return {
    allowed: Boolean((doc.fullscreenEnabled || doc.webkitFullscreenEnabled) &&
      (root.requestFullscreen || root.webkitRequestFullscreen)),
    on: () => Boolean(doc.fullscreenElement || doc.webkitFullscreenElement),
    enter: () => (root.requestFullscreen ? root.requestFullscreen() : root.webkitRequestFullscreen()),
    exit: () => (doc.exitFullscreen ? doc.exitFullscreen() : doc.webkitExitFullscreen()),
  };
}

// The control, and the picture fitted anew as the window changes.
function fullScreenControl(button, fullscreen, note, fit) {
  control(button, () => {
    try {
      const asked = fullscreen.on() ? fullscreen.exit() : fullscreen.enter();
      if (asked && asked.catch) asked.catch(() => note.say('全画面にできませんでした。'));
    } catch {
      note.say('全画面にできませんでした。');
    }
  });
  const changed = () => {
    if (button) button.setAttribute('aria-pressed', String(fullscreen.on()));
    fit();
  };
  document.addEventListener('fullscreenchange', changed);
  document.addEventListener('webkitfullscreenchange', changed);
}
