// A frame of some rows, or of a few columns of them (named, as the program
// names them), changes those on the canvas and on the screen and leaves the
// rest as they were.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { describeDifference, expectCanvas, offPixels } from './support/assertions.mjs';
import { sharedSession } from './support/browser.mjs';
import { capture, openPage } from './support/probe.mjs';
import { reference } from './support/reference.mjs';

const { server, browser } = await sharedSession();

describe('frames of some rows', () => {
  // [top, rows] of the frame, and [left, right) of the columns that change
  // in them; none for the whole frame with no rows named.
  const frames = [[0, 1], [161, 20], [150, 37], [399, 1], [201, 10, [101, 123]], [0, 400], []];
  // At 1.6 device pixels a lesson pixel, where the rows next to a band
  // share device pixels with it.
  test('draw those rows and leave the others as they are, on the screen as well, where only a few columns change too',
    async () => {
      const ref = await reference(['--waits', '']);
      const { page, errors } = await openPage(browser, server.url, { width: 1366, height: 768 });
      await expectCanvas(page, ref.palette, ref.settled(1), 'the start screen');
      // Rows that differ from the start screen, for the bands to leave.
      await page.evaluate((rgb) => {
        const bytes = new Uint8Array(400 * 640 * 4);
        for (let p = 0; p < bytes.length; p += 4) {
          // Rows of red, white, red, black above, columns of them below: a
          // row or column next to a change left as it was, or a row taken
          // from 150 rows away, shows a colour out of the range of the new.
          const [x, y] = [(p >> 2) % 640, Math.floor((p >> 2) / 640)];
          const c = rgb[(y < 200 ? y : x) % 4];
          bytes.set([c >> 16, (c >> 8) & 255, c & 255, 255], p);
        }
        Module.lessonShow(bytes);
      }, [4, 15, 4, 0].map((i) => ref.palette[i]));
      const box = await page.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      });
      let before = (await capture(page, ref.palette, true)).pixels;
      for (const [i, [top, rows, [left, right] = [0, 640]]] of frames.entries()) {
        // Green for a few columns: no red nor blue, where their neighbours have.
        const colour = right - left < 640 ? 2 : 1 + i;
        const from = top ?? 0, count = rows ?? 400;
        await page.evaluate(([rgb, t, n, count, l, r]) => {
          const bytes = Module.lessonFrame().data.slice((t ?? 0) * 640 * 4, ((t ?? 0) + count) * 640 * 4);
          for (let p = 0; p < bytes.length; p += 4) {
            const x = (p >> 2) % 640;
            if (x >= l && x < r) bytes.set([rgb >> 16, (rgb >> 8) & 255, rgb & 255, 255], p);
          }
          if (t === null) Module.lessonShow(bytes);
          else if (r - l < 640) Module.lessonShow(bytes, t, n, l, r);
          else Module.lessonShow(bytes, t, n);
        }, [ref.palette[colour], top ?? null, rows ?? null, count, left, right]);
        const after = (await capture(page, ref.palette, true)).pixels;
        const want = Buffer.from(before);
        for (let y = from; y < from + count; ++y) want.fill(colour, y * 640 + left, y * 640 + right);
        assert.ok(Buffer.compare(after, want) === 0,
          `a frame of rows ${from}..${from + count - 1}, columns ${left}..${right - 1}: ${describeDifference(after, want)}`);
        const { wrong, example, scale } = offPixels(PNG.sync.read(await page.screenshot()), box, 1, after, ref.palette);
        assert.equal(scale, 1.6);
        assert.equal(wrong, 0, `on the screen after a frame of rows ${from}..${from + count - 1}, columns ${left}..${
          right - 1}: ${wrong} device pixels are off; ${example}`);
        before = after;
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
});
