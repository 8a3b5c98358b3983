// In small windows and odd shapes the canvas keeps clear of the texts and
// the keys, each key can be pressed where it shows, and the canvas keeps
// one box from the start to the end.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { assertPlaced, expectCanvas, expectEnded } from './support/assertions.mjs';
import { sharedSession } from './support/browser.mjs';
import { typing, walkLesson } from './support/lesson_walk.mjs';
import { layout, openPage } from './support/probe.mjs';
import { reference } from './support/reference.mjs';

const { server, browser } = await sharedSession();

// The page's small windows and odd shapes, and one just tall enough for
// twice the picture, by CSS size and device pixels per CSS pixel.
const windows = [
  [{ width: 800, height: 450 }, 1],
  [{ width: 640, height: 400 }, 1],
  [{ width: 500, height: 300 }, 1],
  [{ width: 320, height: 240 }, 1],
  [{ width: 1280, height: 420 }, 1],
  [{ width: 1000, height: 560 }, 1.5],
  [{ width: 360, height: 640 }, 2],
  [{ width: 1280, height: 900 }, 1],
];

// The canvas's box on the page, the scroll aside.
const onPage = ({ canvas, scroll }) => ({ ...canvas, x: canvas.x + scroll.x, y: canvas.y + scroll.y });

describe('small windows: the canvas keeps clear of the texts and the keys', () => {
  let ref;
  before(async () => {
    ref = await reference(['--waits', '']);
  });

  for (const [viewport, ratio] of windows) {
    test(`${viewport.width} x ${viewport.height} at ${ratio} device pixels`, async () => {
      const context = await browser.newContext({ viewport, deviceScaleFactor: ratio });
      try {
        const { page, errors } = await openPage(context, server.url);
        await expectCanvas(page, ref.palette, ref.settled(1), 'the start screen');
        const start = await layout(page);
        assertPlaced(start, 'at the start');
        // Each key on the screen can be reached and pressed where it shows, the picture shrunk or not.
        for (const key of ['enter', 'a', '1', '9']) {
          const button = page.locator(`#keys [data-key="${key}"]`);
          await button.scrollIntoViewIfNeeded();
          const b = await button.boundingBox();
          assert.equal(await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.dataset.key,
            [b.x + b.width / 2, b.y + b.height / 2]), key, `the key ${key} is not where it shows`);
        }

        // Q starts and "1" ends the lesson: the offer to start again.
        await page.keyboard.press('Enter');
        await page.keyboard.press('1');
        await expectEnded(page);
        await page.locator('#again').scrollIntoViewIfNeeded();
        const end = await layout(page);
        assertPlaced(end, 'at the end');
        assert.deepEqual(onPage(end), onPage(start), 'the canvas moved at the end');
        assert.ok(end.texts.some((t) => t.what === '#again'), 'no button at the end');
        const button = end.texts.find((t) => t.what === '#again');
        const x = button.x + button.width / 2, y = button.y + button.height / 2;
        assert.equal(await page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.id, [x, y]), 'again',
          'the middle of the button is not the button');
        await Promise.all([page.waitForNavigation(), page.mouse.click(x, y)]);
        await expectCanvas(page, ref.palette, ref.settled(1), 'the start screen after a click on the button');
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }

  // One lesson, the window taken through all those sizes at each moment:
  // at each size the canvas has one box from the start to the end, and
  // the page fits it anew whenever the window changes.
  test('the canvas keeps its box at the start, in the motion, at the quit prompt and at the end', { timeout: 120000 },
    async () => {
      const { page, errors } = await openPage(browser, server.url);
      const cdp = await page.context().newCDPSession(page);
      const boxes = windows.map(() => []);
      const moment = async (what) => {
        // The controls pressed, their words shown: 読み上げ on (or saying why not), 表をコピー.
        if (what === 'the start screen') await page.click('#speech');
        await page.click('#copy');
        await page.waitForFunction(() => document.getElementById('note').textContent);
        for (const [i, [viewport, ratio]] of windows.entries()) {
          const metrics = { ...viewport, deviceScaleFactor: ratio, mobile: false };
          await cdp.send('Emulation.setDeviceMetricsOverride', metrics);
          const placed = await layout(page);
          assertPlaced(placed, `${viewport.width} x ${viewport.height} at ${ratio}, ${what}`);
          boxes[i].push([what, onPage(placed)]);
        }
      };
      await walkLesson(page, { waits: '\r\r1', press: typing(page), readouts: 0, moment });
      for (const [i, [viewport, ratio]] of windows.entries()) {
        const [[, first], ...rest] = boxes[i];
        for (const [what, box] of rest) {
          assert.deepEqual(box, first, `${viewport.width} x ${viewport.height} at ${ratio}: the canvas moved, ${what}`);
        }
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
});
