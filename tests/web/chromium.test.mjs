// Chromium held to what the other two engines are held to for the page's
// texts (engine_checks.mjs): each character in place the lesson's glyph, in
// two colours; what the screen says through a lesson; and the lesson by
// the keyboard alone. The rest of
// Chromium's tests are the other files.
import { engineSuite } from './engine_checks.mjs';

engineSuite('chromium', {
  sizes: [],
  texts: [{ width: 1400, height: 1000 }, { width: 801, height: 600 }, { width: 700, height: 560, ratio: 2 }],
  lesson: false,
  says: true,
  keys: true,
});
