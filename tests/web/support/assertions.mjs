// The checks of the page against the headless frames: the canvas showing
// a frame, where the canvas sits among the texts, its device pixels on the
// screen, the lesson ended; and where two frames differ, in words.
import assert from 'node:assert/strict';
import { capture, captureUntil } from './probe.mjs';
import { HEIGHT, WIDTH } from './reference.mjs';

const CELL_W = 8;
const CELL_H = 16;

const overlaps = (a, b) => a.x < b.x + b.width - 0.01 && b.x < a.x + a.width - 0.01 &&
  a.y < b.y + b.height - 0.01 && b.y < a.y + a.height - 0.01;

// The canvas covers no text, no two texts or controls overlap, and the
// canvas is the largest box of its shape that the stage holds, or the
// largest whole multiple of the lesson's size near it; with room for less
// than one device pixel a lesson pixel, it is shrunk to fill the stage one
// way, its shape kept.
export function assertPlaced({ ratio, canvas, stage, texts, clashes }, when) {
  for (const t of texts) assert.ok(!overlaps(canvas, t), `${when}: the canvas covers ${t.what}`);
  assert.deepEqual(clashes, [], `${when}: texts or controls overlap`);
  const e = 0.01;
  assert.ok(canvas.x >= stage.x - e && canvas.y >= stage.y - e &&
    canvas.x + canvas.width <= stage.x + stage.width + e && canvas.y + canvas.height <= stage.y + stage.height + e,
    `${when}: the canvas leaves the room between the texts`);
  // The largest box of the lesson's shape in the stage, in device pixels:
  // the largest whole multiple where it gives 90 % of the box's width, else
  // the box in the stage's whole device pixels (one may go at each edge),
  // in steps of 8 x 5 device pixels.
  const box = Math.min(stage.width, (stage.height * 640) / 400) * ratio;
  const width = canvas.width * ratio;
  assert.ok(Math.abs(canvas.width / canvas.height - 640 / 400) < 0.01, `${when}: the canvas lost its shape`);
  if (box >= 640 - e) {
    const whole = Math.floor((box + e) / 640);
    if (whole * 640 >= 0.9 * box) {
      assert.ok(Math.abs(width - whole * 640) < 1e-3, `${when}: ${width} device pixels wide where ${whole * 640} fit`);
    } else {
      assert.ok(width <= box + e && width > box - 12, `${when}: ${width} device pixels wide in a box of ${box}`);
    }
  } else {
    assert.ok(Math.abs(canvas.width - stage.width) < 0.5 || Math.abs(canvas.height - stage.height) < 0.5,
      `${when}: a shrunk canvas ${canvas.width} x ${canvas.height} fills no side of the stage ${
        stage.width} x ${stage.height}`);
  }
}

// The device pixels of a screenshot (a decoded PNG, its corner the page's)
// that break the picture's rule against the frame's palette indices, the
// canvas at `box` (CSS pixels) at `ratio` device pixels each: a device pixel
// inside one lesson pixel has its colour; one across a boundary has, in
// each channel, a value between those of the lesson pixels it touches.
// Their count and the first, in words; and the device pixels per lesson
// pixel across.
export function offPixels(shot, box, ratio, indices, palette) {
  const left = Math.round(box.x * ratio);
  const top = Math.round(box.y * ratio);
  const width = Math.round(box.width * ratio);
  const height = Math.round(box.height * ratio);
  // The lesson pixels device pixel d of n covers along a side of m.
  const span = (d, n, m) => [Math.floor((d * m) / n), Math.floor(((d + 1) * m - 1) / n)];
  let wrong = 0;
  let example = '';
  for (let y = 0; y < height; ++y) {
    const [j0, j1] = span(y, height, HEIGHT);
    for (let x = 0; x < width; ++x) {
      const [i0, i1] = span(x, width, WIDTH);
      const p = 4 * ((top + y) * shot.width + left + x);
      const seen = [shot.data[p], shot.data[p + 1], shot.data[p + 2]];
      const lo = [255, 255, 255], hi = [0, 0, 0];
      for (let j = j0; j <= j1; ++j) {
        for (let i = i0; i <= i1; ++i) {
          const rgb = palette[indices[j * WIDTH + i]];
          [rgb >> 16, (rgb >> 8) & 255, rgb & 255].forEach((c, k) => {
            lo[k] = Math.min(lo[k], c);
            hi[k] = Math.max(hi[k], c);
          });
        }
      }
      // A blend may round a step either way.
      const slack = i0 === i1 && j0 === j1 ? 0 : 1;
      if (seen.some((c, k) => c < lo[k] - slack || c > hi[k] + slack) && !wrong++) {
        const hex = (c) => c.map((v) => v.toString(16).padStart(2, '0')).join('');
        example = `device pixel (${x},${y}) over lesson pixels (${i0}..${i1},${j0}..${j1}) shows ${hex(seen)}, ` +
          `not within ${hex(lo)}..${hex(hi)}`;
      }
    }
  }
  return { wrong, example, scale: width / WIDTH };
}

// The ink of each of the picture's lines one lesson pixel wide and upright
// with dark room on either side for three rows (the table's), in device
// pixels of their own colour: the device pixels across it, on the device
// row at the middle of the lesson row where most such lines cross,
// weighted by how much of the line's colour each has.
export function lineInks(shot, box, ratio, indices, palette) {
  const bright = (x, y) => palette[indices[y * WIDTH + x]] !== 0;
  let row = -1, lines = [];
  for (let y = 0; y < HEIGHT; ++y) {
    const here = [];
    if (y < 1 || y > HEIGHT - 2) continue;
    for (let x = 2; x < WIDTH - 2; ++x) {
      if (bright(x, y - 1) && bright(x, y) && bright(x, y + 1) &&
        [-2, -1, 1, 2].every((d) => [-1, 0, 1].every((e) => !bright(x + d, y + e)))) here.push(x);
    }
    if (here.length > lines.length) [row, lines] = [y, here];
  }
  const left = Math.round(box.x * ratio);
  const top = Math.round(box.y * ratio);
  const scale = Math.round(box.width * ratio) / WIDTH;
  const y = top + Math.floor((row + 0.5) * (Math.round(box.height * ratio) / HEIGHT));
  return lines.map((x) => {
    const rgb = palette[indices[row * WIDTH + x]];
    const channel = [16, 8, 0].find((k) => ((rgb >> k) & 255) > 128);
    const full = (rgb >> channel) & 255;
    let ink = 0;
    for (let d = Math.floor((x - 1) * scale); d < Math.ceil((x + 2) * scale); ++d) {
      const p = 4 * (y * shot.width + left + d);
      ink += shot.data[p + 2 - channel / 8] / full;
    }
    return { x, ink };
  });
}

// The canvas's box, and every device pixel of it in a screenshot (from
// `shoot`, decoded) against the frame by the picture's rule, and the
// table's upright lines all of one ink; returns the box, the device pixels
// per CSS pixel and per lesson pixel.
export async function assertSharp(page, palette, at, shoot) {
  const { box, ratio } = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { box: { x: r.x, y: r.y, width: r.width, height: r.height }, ratio: window.devicePixelRatio };
  });
  const shot = await shoot();
  const indices = (await capture(page, palette, true)).pixels;
  const { wrong, example, scale } = offPixels(shot, box, ratio, indices, palette);
  assert.equal(wrong, 0, `${at}: ${wrong} device pixels are off; ${example}`);
  const inks = lineInks(shot, box, ratio, indices, palette);
  assert.ok(inks.length >= 10, `${at}: ${inks.length} upright lines in the table`);
  const off = inks.filter(({ ink }) => Math.abs(ink - scale) > 0.05);
  assert.deepEqual(off, [], `${at}: lines with other ink than ${scale} device pixels`);
  return { box, ratio, scale };
}

// Where two frames differ, in pixels and in text cells, for a failure message.
export function describeDifference(a, b) {
  let count = 0;
  let x0 = WIDTH, y0 = HEIGHT, x1 = -1, y1 = -1;
  const cells = new Set();
  for (let i = 0; i < a.length; ++i) {
    if (a[i] === b[i]) continue;
    const x = i % WIDTH, y = (i - x) / WIDTH;
    ++count;
    x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
    if (cells.size < 12) cells.add(`(${Math.floor(x / CELL_W)},${Math.floor(y / CELL_H)})`);
  }
  if (!count) return 'no difference';
  return `${count} pixels differ, within x ${x0}..${x1}, y ${y0}..${y1}; cells ${[...cells].join(' ')}`;
}

// Waits until the canvas shows `expected`; fails with what differs.
export async function expectCanvas(page, palette, expected, what, timeout = 10000) {
  const shot = await captureUntil(page, palette, (s) => s.hash === expected.hash, { timeout, every: 50 });
  if (shot) return;
  const now = await capture(page, palette, true);
  throw new Error(`the canvas never showed ${what}: ${describeDifference(now.pixels, expected.pixels)}`);
}

// The lesson has ended on the page: its panel shows and no timer is left.
export async function expectEnded(page) {
  await page.waitForSelector('#ended:not([hidden])', { timeout: 5000 });
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.__probe.pendingTimers()), 0, 'timers still pending after the end');
}
