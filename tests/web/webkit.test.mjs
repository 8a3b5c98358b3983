// The page in WebKitGTK's MiniBrowser through WebKitWebDriver, on an Xvfb
// screen of its own. The window has one device pixel a CSS pixel.
import { engineSuite } from './engine_suite.mjs';

engineSuite('webkit', {
  sizes: [
    [{ width: 1400, height: 1000 }, 2],
    [{ width: 800, height: 600 }, 1],
  ],
  texts: [{ width: 1400, height: 1000 }, { width: 801, height: 600 }],
});
