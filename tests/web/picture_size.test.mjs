// The picture as large as its room allows and sharp: at sizes and device
// pixels per CSS pixel, at the browser's zooms and in full screen.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { assertPlaced, assertSharp, expectCanvas } from './support/assertions.mjs';
import { sharedSession } from './support/browser.mjs';
import { layout, openPage } from './support/probe.mjs';
import { reference } from './support/reference.mjs';

const { server, browser } = await sharedSession();

describe('the picture', () => {
  let ref;
  before(async () => {
    ref = await reference(['--waits', '']);
  });

  const screenshot = (page) => async () => PNG.sync.read(await page.screenshot());

  // Viewport (CSS pixels), device pixels per CSS pixel, the least width of
  // the picture in CSS pixels, and its device pixels per lesson pixel where
  // that is the point of the case.
  const sizes = [
    [{ width: 1366, height: 768 }, 1, 960, 1.6],
    // The page area of a browser window with its bars, on a Chromebook's
    // 1366 x 768 and on a 1920 x 1080 desktop.
    [{ width: 1366, height: 657 }, 1, 900],
    [{ width: 1920, height: 969 }, 1, 1280, 2],
    [{ width: 1920, height: 1080 }, 1, 1500],
    [{ width: 768, height: 1024 }, 2, 730, 2.4],
    [{ width: 1180, height: 820 }, 2, 1000],
    [{ width: 800, height: 600 }, 1, 768, 1.2],
    [{ width: 960, height: 900 }, 1, 960, 1.5],
    [{ width: 1120, height: 900 }, 1, 1120, 1.75],
    [{ width: 1400, height: 1000 }, 1, 1280, 2],
    [{ width: 2100, height: 1500 }, 1, 1920, 3],
    [{ width: 1000, height: 700 }, 1.5, 800],
    [{ width: 853, height: 480 }, 2.25, 500],
    [{ width: 2866, height: 1612 }, 0.67, 1900],
  ];
  for (const [viewport, ratio, least, scale] of sizes) {
    test(`${viewport.width} x ${viewport.height} at ${ratio} device pixels: at least ${least} CSS pixels wide` +
      `${scale ? `, ${scale} device pixels per lesson pixel` : ''}`, async () => {
      const context = await browser.newContext({ viewport, deviceScaleFactor: ratio });
      const { page: lesson, errors } = await openPage(context, server.url);
      await expectCanvas(lesson, ref.palette, ref.settled(1), 'the start screen');
      assertPlaced(await layout(lesson), 'at the start');
      const { box, scale: seen } = await assertSharp(lesson, ref.palette, `at ${ratio} device pixels`, screenshot(lesson));
      assert.ok(box.width >= least, `the picture is ${box.width} CSS pixels wide`);
      if (scale) assert.ok(Math.abs(seen - scale) < 1e-9, `${seen} device pixels per lesson pixel`);
      assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= viewport.width + 0.01 &&
        box.y + box.height <= viewport.height + 0.01, 'the canvas reaches out of the window');
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  // A screen of 1366 x 768 device pixels at the browser's zooms, one after
  // the other in one page: a zoom of z is a window of 1/z the CSS pixels at
  // z device pixels each. The picture keeps 90 % of its device pixels,
  // stays wholly in the window, the page never scrolls sideways, and every
  // key can be reached where it shows.
  test('zoomed to 200 % and 300 %, the picture keeps its size and stays on the screen; the keys can be reached',
    async () => {
      const { page, errors } = await openPage(browser, server.url);
      await expectCanvas(page, ref.palette, ref.settled(1), 'the start screen');
      const cdp = await page.context().newCDPSession(page);
      let first = 0;
      for (const zoom of [1, 1.5, 2, 3]) {
        const [width, height] = [1366, 768].map((n) => Math.round(n / zoom));
        await cdp.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: zoom, mobile: false });
        await page.evaluate(() => window.scrollTo(0, 0));
        const placed = await layout(page);
        const at = `at ${zoom * 100} %`;
        assertPlaced(placed, at);
        const { box } = await assertSharp(page, ref.palette, at, async () =>
          PNG.sync.read(Buffer.from((await cdp.send('Page.captureScreenshot', { format: 'png' })).data, 'base64')));
        const device = box.width * zoom;
        if (zoom === 1) first = device;
        assert.ok(device >= 0.9 * first, `${at}: ${device} device pixels wide, ${first} at 100 %`);
        assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= width + 0.01 && box.y + box.height <= height + 0.01,
          `${at}: the picture is not wholly on the screen`);
        const sideways = await page.evaluate(() => document.documentElement.scrollWidth -
          document.documentElement.clientWidth);
        assert.ok(sideways <= 0, `${at}: the page scrolls ${sideways} CSS pixels sideways`);
        for (const key of ['#keys [data-key="enter"]', '#keys [data-key="9"]', '#full']) {
          const button = page.locator(key);
          await button.scrollIntoViewIfNeeded();
          const b = await button.boundingBox();
          assert.ok(b.x >= 0 && b.x + b.width <= width + 0.01, `${at}: ${key} is off the side`);
          assert.ok(await page.evaluate(([sel, x, y]) => document.elementFromPoint(x, y) ===
            document.querySelector(sel), [key, b.x + b.width / 2, b.y + b.height / 2]), `${at}: ${key} is not where it shows`);
        }
      }
      assert.deepEqual(errors, []);
      await page.close();
    });

  // 全画面 on a projector's screen: the title leaves, the picture has all
  // but the key line.
  for (const [width, height, least] of [[1280, 800, 1120], [1024, 768, 980], [1366, 768, 1130], [1920, 1080, 1620]]) {
    test(`in full screen at ${width} x ${height}: at least ${least} pixels wide, sharp`, async () => {
      const viewport = { width, height };
      const context = await browser.newContext({ viewport, screen: viewport });
      const { page, errors } = await openPage(context, server.url, viewport);
      await expectCanvas(page, ref.palette, ref.settled(1), 'the start screen');
      await page.click('#full');
      await page.waitForFunction(() => !!document.fullscreenElement);
      const placed = await layout(page);
      assertPlaced(placed, 'in full screen');
      const { box } = await assertSharp(page, ref.palette, 'in full screen', screenshot(page));
      assert.ok(box.width >= least, `the picture is ${box.width} pixels wide`);
      assert.ok(box.y + box.height <= height + 0.01, 'the picture leaves the screen');
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});
