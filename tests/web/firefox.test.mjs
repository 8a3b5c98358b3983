// The page in Firefox ESR, headless over WebDriver BiDi; taps are a
// finger's (touch events).
import { engineSuite } from './engine_suite.mjs';

engineSuite('firefox', {
  sizes: [
    [{ width: 1400, height: 1000 }, 2],
    [{ width: 800, height: 600 }, 1],
    [{ width: 1000, height: 700, ratio: 1.5 }, 2],
  ],
  texts: [{ width: 1400, height: 1000 }, { width: 801, height: 600 }, { width: 700, height: 560, ratio: 2 }],
  faults: {
    // The click that follows a tap is aimed where the finger was when it
    // rose, and the end line's button is there by then (web/page.js).
    tapThroughEnd: 'the tap\'s click lands on もう一度はじめる, shown in the key\'s place, and starts the lesson again',
  },
});
