// The page's one policy for news, for the live line and the voice alike:
// an announcer with one queue, which each of them (an outlet) takes from
// at its own pace.
// Uses: nothing from other parts.
// Gives: announcer.
//
// - A readout (a labelled row that got a new value: the pupil's own data)
//   is told whole, after the one before.
// - Any other words are news only until the next announcement: a newer
//   one drops them where they still wait, and cuts them short where they
//   are being told.
// - A screen reader stops speaking, and forgets what it was about to say,
//   at every key press; and a readout comes at a press. So an outlet that
//   waits for quiet (the live line) takes readouts only once the keys have
//   been still for QUIET_MS, all that came meanwhile at once; other words
//   it takes at once, with the readouts still waiting before them.
const QUIET_MS = 300;

// `keysFrom` is where the pupil's key presses can be heard (the window).
function announcer(keysFrom) {
  const outlets = [];
  // What is still to be told: { words, readout, due: the outlets that have
  // yet to take it }.
  let queue = [];
  let latest = null;
  let lastPress = -Infinity;
  const prune = () => { queue = queue.filter((item) => item.due.size); };

  if (keysFrom) {
    keysFrom.addEventListener('keydown', () => {
      lastPress = performance.now();
      for (const o of outlets) if (o.quiet && o.waiting().some((item) => item.readout)) o.wake();
    }, true);
  }

  // An outlet: `wake()` when there is news for it, `cut()` when what it is
  // telling (as take() last gave it) is old news; `quiet`: it waits for the
  // keys to be still before readouts.
  function outlet({ wake, cut = () => {}, quiet = false }) {
    const o = {
      wake,
      quiet,
      telling: null,
      waiting: () => queue.filter((item) => item.due.has(o)),
      // When what waits may be taken: now, or for readouts alone at a
      // quiet outlet, QUIET_MS after the last press.
      due() {
        const waiting = o.waiting();
        if (!quiet || !waiting.length || waiting.some((item) => !item.readout)) return performance.now();
        return Math.max(performance.now(), lastPress + QUIET_MS);
      },
      // The next `count` of what waits, in order, now this outlet's to tell.
      take(count = Infinity) {
        const taken = o.waiting().slice(0, count);
        for (const item of taken) item.due.delete(o);
        prune();
        if (taken.length) o.telling = taken[taken.length - 1];
        return taken;
      },
      // What take() gave is told, or stopped.
      told() {
        o.telling = null;
      },
      // An announcement told again, to this outlet alone: what the
      // screen says now, for one that has just begun to tell.
      retell({ words, readout }) {
        queue.push({ words, readout, due: new Set([o]) });
      },
      // Nothing waits for this outlet any more.
      drop() {
        for (const item of queue) item.due.delete(o);
        prune();
      },
    };
    o.cut = () => {
      if (!o.telling || o.telling.readout) return;
      o.telling = null;
      cut();
    };
    outlets.push(o);
    return o;
  }

  return {
    outlet,
    announce(words, readout = false) {
      if (!words) return;
      latest = { words, readout };
      for (const item of queue) if (!item.readout) item.due.clear();
      prune();
      for (const o of outlets) o.cut();
      queue.push({ words, readout, due: new Set(outlets) });
      for (const o of outlets) o.wake();
    },
    // The last announcement, for an outlet that starts telling now.
    latest: () => latest,
  };
}
