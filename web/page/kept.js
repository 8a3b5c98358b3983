// Settings kept on this device; a page from a folder, or with its storage
// blocked, works without them.
// Uses: nothing from other parts.
// Gives: deviceSettings.
function deviceSettings(win) {
  return {
    get(name) {
      try {
        return win.localStorage.getItem(name);
      } catch {
        return null;
      }
    },
    set(name, value) {
      try {
        win.localStorage.setItem(name, value);
      } catch {
        // not kept: the page goes on as set
      }
    },
  };
}
