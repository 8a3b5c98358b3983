// The page in Firefox ESR, headless over WebDriver BiDi; taps are a
// finger's (touch events).
import { engineSuite } from './support/engine_checks.mjs';

engineSuite('firefox', {
  sizes: [
    [{ width: 1366, height: 768 }, 1.6],
    [{ width: 960, height: 900 }, 1.5],
    [{ width: 1120, height: 900 }, 1.75],
    [{ width: 768, height: 1024, ratio: 2 }, 2.4],
    [{ width: 1400, height: 1000 }, 2],
    [{ width: 1000, height: 700, ratio: 1.5 }, 2],
  ],
  texts: [{ width: 1400, height: 1000 }, { width: 801, height: 600 }, { width: 700, height: 560, ratio: 2 }],
});
