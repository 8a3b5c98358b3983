// The page in WebKitGTK's MiniBrowser through WebKitWebDriver, on an Xvfb
// screen of its own: at one device pixel a CSS pixel, and at two (GTK's
// scale) for the picture and the texts; the picture at whole and fractional
// device pixels per lesson pixel.
import { engineSuite } from './support/engine_checks.mjs';

engineSuite('webkit', {
  sizes: [
    [{ width: 1366, height: 768 }, 1.6],
    [{ width: 960, height: 900 }, 1.5],
    [{ width: 1120, height: 900 }, 1.75],
    [{ width: 1400, height: 1000 }, 2],
  ],
  texts: [{ width: 1400, height: 1000 }, { width: 801, height: 600 }],
});

engineSuite('webkit', {
  launch: { ratio: 2 },
  sizes: [[{ width: 768, height: 1024, ratio: 2 }, 2.4], [{ width: 700, height: 560, ratio: 2 }, 2]],
  texts: [{ width: 700, height: 560, ratio: 2 }, { width: 801, height: 600, ratio: 2 }],
  lesson: false,
});
