// The lesson on a tablet with no keyboard, by taps only: a tap on the
// picture starts Q, three taps on Ａ take readouts, a tap on エンター brings
// up the quit prompt, ９ starts the lesson again, a tap on the picture
// starts Q again and １ ends it; every moment held against the headless
// frame of the same keys. Throughout, the keys are large enough for a
// finger, nothing overlaps and the picture keeps its box. And ９ on the
// start screen starts Q, as any key does.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { assertPlaced, expectCanvas } from './support/assertions.mjs';
import { sharedSession } from './support/browser.mjs';
import { walkLesson } from './support/lesson_walk.mjs';
import { layout, openPage } from './support/probe.mjs';
import { reference } from './support/reference.mjs';

// The smallest height of a key for a finger, in CSS pixels.
const FINGER = 44;

const { server, browser } = await sharedSession();

// The key on the screen each key of the lesson is.
const onScreen = { '\r': 'enter', A: 'a', 1: '1', 9: '9' };

const tablets = [
  { width: 1024, height: 768 },
  { width: 768, height: 1024 },
  { width: 1180, height: 820 },
  { width: 820, height: 1180 },
];

describe('by taps only', { concurrency: true }, () => {
  for (const viewport of tablets) {
    test(`${viewport.width} x ${viewport.height}, two device pixels each`, { timeout: 120000 }, async () => {
      const context = await browser.newContext({ viewport, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
      try {
        const { page, errors } = await openPage(context, server.url);
        // Enter on a start screen is a tap on the picture, elsewhere on the エンター key.
        const press = async (key, wait) => {
          assert.ok(key in onScreen, `no key on the screen types ${JSON.stringify(key)}`);
          await page.tap(key === '\r' && wait % 3 === 1 ? '#screen' : `#keys [data-key="${onScreen[key]}"]`);
        };
        let first = null;
        const moment = async (what) => {
          const placed = await layout(page);
          assertPlaced(placed, what);
          assert.ok(placed.canvas.x >= 0 && placed.canvas.x + placed.canvas.width <= viewport.width + 0.01,
            `${what}: the canvas reaches out of the window`);
          for (const t of placed.texts) {
            assert.ok(t.x >= -0.01 && t.x + t.width <= viewport.width + 0.01,
              `${what}: ${t.what} reaches out of the window`);
            if (t.what.startsWith('[data-key') || ['#again', '#speech', '#copy', '#full'].includes(t.what)) {
              assert.ok(t.height >= FINGER, `${what}: ${t.what} is ${t.height} CSS pixels high`);
            }
          }
          first ??= placed.canvas;
          assert.deepEqual(placed.canvas, first, `${what}: the canvas moved`);
        };
        await walkLesson(page, { waits: '\r\r9\r', press, readout: 'A', readouts: 3, stop: '1', moment });

        // The offer to start again, by a tap too.
        const base = await reference(['--waits', '']);
        await Promise.all([page.waitForNavigation(), page.tap('#again')]);
        await expectCanvas(page, base.palette, base.settled(1), 'the start screen after starting again');
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }
});

// Any key starts Q, the keys on the screen too: ９ does, and １ then ends the motion.
test('a tap on ９ at the start screen starts Q, a tap on １ ends the motion', { timeout: 60000 }, async () => {
  const context = await browser.newContext({
    viewport: tablets[0], deviceScaleFactor: 2, hasTouch: true, isMobile: true,
  });
  try {
    const { page, errors } = await openPage(context, server.url);
    const press = (key) => page.tap(`#keys [data-key="${onScreen[key]}"]`);
    await walkLesson(page, { waits: '9', press, readouts: 0, stop: '1' });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
