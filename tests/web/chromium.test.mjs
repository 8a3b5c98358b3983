// The page in Chromium, held to what every engine is held to
// (engine_checks.mjs), as in firefox.test.mjs and webkit.test.mjs: the
// page's texts, each character in place the lesson's glyph, in two
// colours; what the screen says through a whole lesson; and the lesson by
// the keyboard alone. Chromium's other tests are the other files.
import { engineSuite } from './support/engine_checks.mjs';

engineSuite('chromium', {
  sizes: [],
  texts: [{ width: 1400, height: 1000 }, { width: 801, height: 600 }, { width: 700, height: 560, ratio: 2 }],
  lesson: false,
  says: true,
  keys: true,
});
