// What the browser tests share: the built page served on 127.0.0.1, Debian's
// Chromium through playwright-core, the canvas read back as palette
// indices, the headless frames of the same moments (web_reference), a walk
// through a lesson held against them, and the checks of the page's layout.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { after } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { openProbed, output } from './shared.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');

export const paths = {
  site: process.env.LESSON_SITE || path.join(root, 'build-web/site'),
  testSite: process.env.LESSON_TEST_SITE || path.join(root, 'build-web/test-site'),
  reference: process.env.LESSON_REFERENCE || path.join(root, 'build/tests/web_reference'),
  snapshot: process.env.LESSON_SNAPSHOT || path.join(root, 'build/snapshot'),
  checkCost: process.env.LESSON_CHECK_COST || path.join(root, 'build/bench/check_cost'),
  chromium: process.env.CHROMIUM || '/usr/bin/chromium',
};

export const WIDTH = 640;
export const HEIGHT = 400;
const CELL_W = 8;
const CELL_H = 16;

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// "/" is the page's own folder, "/test/" the tests' programs. `replace`
// serves other bodies for some of the site's files ({ '/lesson.js': bytes },
// null for none);
// cut() takes the site away: 'refuse' closes the port, 'hang' takes
// requests and never answers, 'fail' answers each with a server error.
export async function serve({ replace = {} } = {}) {
  let cut = null;
  const server = http.createServer(async (request, response) => {
    if (cut === 'hang') return;
    if (cut === 'fail') return response.writeHead(503).end();
    try {
      let folder = paths.site;
      let name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
      if (name.startsWith('/test/')) {
        folder = paths.testSite;
        name = name.slice('/test'.length);
      }
      if (name.endsWith('/')) name += 'index.html';
      const file = path.join(folder, name);
      if (!file.startsWith(folder + path.sep)) throw new Error('outside the site');
      const body = folder === paths.site && name in replace ? replace[name] : await readFile(file);
      if (body === null) throw new Error('taken away');
      response.writeHead(200, {
        'content-type': types[path.extname(file)] || 'application/octet-stream',
        'cache-control': 'no-store',
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const close = () => new Promise((resolve) => {
    server.close(() => resolve());
    server.closeAllConnections();
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close,
    async cut(how) {
      cut = how;
      if (how === 'refuse') await close();
    },
  };
}

export const browserFlags = [
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export function launch() {
  return chromium.launch({
    executablePath: paths.chromium,
    headless: true,
    args: browserFlags,
    // Playwright adds --no-sandbox itself when the sandbox is off, which a
    // browser run as root needs.
    chromiumSandbox: process.getuid?.() !== 0,
  });
}

// Runs in the page before its own scripts: reads the canvas back as palette
// indices, keeps count of the timers still to fire, and keeps the errors the
// page met. Self-contained, so that a test server can also set its source in
// front of the page's scripts (for drivers that cannot run a script first).
export function pageProbe() {
  const pending = new Set();
  const errors = [];
  const setTimeout0 = window.setTimeout.bind(window);
  const clearTimeout0 = window.clearTimeout.bind(window);
  window.setTimeout = (fn, ms, ...rest) => {
    const id = setTimeout0((...a) => {
      pending.delete(id);
      if (typeof fn === 'function') fn(...a);
    }, ms, ...rest);
    pending.add(id);
    return id;
  };
  window.clearTimeout = (id) => {
    pending.delete(id);
    clearTimeout0(id);
  };
  const setInterval0 = window.setInterval.bind(window);
  const clearInterval0 = window.clearInterval.bind(window);
  window.setInterval = (...a) => {
    const id = setInterval0(...a);
    pending.add(id);
    return id;
  };
  window.clearInterval = (id) => {
    pending.delete(id);
    clearInterval0(id);
  };
  const raf0 = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (fn) => {
    const id = raf0((t) => {
      pending.delete(`raf${id}`);
      fn(t);
    });
    pending.add(`raf${id}`);
    return id;
  };

  window.addEventListener('error', (e) => errors.push(String(e.message)));
  window.addEventListener('unhandledrejection', (e) => errors.push(String(e.reason)));
  const consoleError = console.error.bind(console);
  console.error = (...a) => {
    errors.push(a.join(' '));
    consoleError(...a);
  };

  window.__probe = {
    errors,
    pendingTimers: () => pending.size,
    // Palette index of every pixel of the frame the page last showed (at
    // the lesson's size, whatever the canvas's); 255 for a colour not in
    // the palette.
    indices(palette) {
      const { data, width, height } = window.Module.lessonFrame();
      const index = new Map(palette.map((rgb, i) => [rgb, i]));
      const out = new Uint8Array(width * height);
      for (let i = 0, p = 0; i < out.length; ++i, p += 4) {
        const v = index.get((data[p] << 16) | (data[p + 1] << 8) | data[p + 2]);
        out[i] = v === undefined ? 255 : v;
      }
      return out;
    },
    async hash(palette) {
      const digest = await crypto.subtle.digest('SHA-256', this.indices(palette));
      return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
    },
    pixels(palette) {
      let s = '';
      const bytes = this.indices(palette);
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(s);
    },
  };
}

// A page of `url` with the probe, in a browser (at the given viewport) or a context.
export function openPage(browserOrContext, url, viewport = { width: 1400, height: 1000 }) {
  return openProbed(browserOrContext, url, [pageProbe], { options: { viewport }, consoleErrors: true });
}

export const hashOf = (pixels) => createHash('sha256').update(pixels).digest('hex');

// The canvas as it is now: its hash, and with `full` its palette indices.
export async function capture(page, palette, full = false) {
  if (!full) return { hash: await page.evaluate((p) => window.__probe.hash(p), palette) };
  const pixels = Buffer.from(await page.evaluate((p) => window.__probe.pixels(p), palette), 'base64');
  return { hash: hashOf(pixels), pixels };
}

// The boxes of the canvas, the stage and every text or control shown, in
// CSS pixels, and the pairs of them that overlap (one inside the other aside).
export function layout(page) {
  return page.evaluate(async () => {
    // Whatever a resize sets off has run by the second frame.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    const name = (el) => (el.id ? `#${el.id}` : el.dataset.key ? `[data-key=${el.dataset.key}]` : el.localName);
    const shown = [...document.querySelectorAll('h1, p, button')]
      .filter((el) => el.getClientRects().length && el.checkVisibility({ visibilityProperty: true }));
    const clashes = [];
    for (const [i, a] of shown.entries()) {
      for (const b of shown.slice(i + 1)) {
        if (a.contains(b) || b.contains(a)) continue;
        const p = a.getBoundingClientRect(), q = b.getBoundingClientRect();
        if (p.left < q.right - 0.01 && q.left < p.right - 0.01 && p.top < q.bottom - 0.01 && q.top < p.bottom - 0.01) {
          clashes.push(`${name(a)} and ${name(b)}`);
        }
      }
    }
    return {
      ratio: window.devicePixelRatio,
      scroll: { x: window.scrollX, y: window.scrollY },
      viewport: { width: document.documentElement.clientWidth, height: window.innerHeight },
      canvas: box(document.getElementById('screen')),
      stage: box(document.getElementById('stage')),
      texts: shown.map((el) => ({ what: name(el), ...box(el) })),
      clashes,
    };
  });
}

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
  // the box, to 8 device pixels.
  const box = Math.min(stage.width, (stage.height * 640) / 400) * ratio;
  const width = canvas.width * ratio;
  assert.ok(Math.abs(canvas.width / canvas.height - 640 / 400) < 0.01, `${when}: the canvas lost its shape`);
  if (box >= 640 - e) {
    const whole = Math.floor((box + e) / 640);
    if (whole * 640 >= 0.9 * box) {
      assert.ok(Math.abs(width - whole * 640) < 1e-3, `${when}: ${width} device pixels wide where ${whole * 640} fit`);
    } else {
      assert.ok(width <= box + e && width > box - 8, `${when}: ${width} device pixels wide in a box of ${box}`);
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

// Runs web_reference; its records, each with kind, its numbers and pixels,
// and the arguments it ran with.
export async function reference(args) {
  const data = await output(paths.reference, args);
  const size = WIDTH * HEIGHT;
  let at = data.indexOf(10) + 1;
  const palette = [];
  for (let i = 0; i < 16; ++i, at += 3) palette.push((data[at] << 16) | (data[at + 1] << 8) | data[at + 2]);
  const records = [];
  while (at < data.length) {
    const end = data.indexOf(10, at);
    const [kind, ...rest] = data.subarray(at, end).toString().split(' ');
    const pixels = data.subarray(end + 1, end + 1 + size);
    at = end + 1 + size;
    const r = { kind, pixels, hash: hashOf(pixels) };
    if (kind === 'frame') {
      r.by = rest[0];
      [r.poll, r.wait, r.checks] = rest.slice(1).map(Number);
    }
    else if (kind === 'settled') [r.wait, r.checks] = rest.map(Number);
    else [r.how, r.checks] = [rest[0], Number(rest[1])];
    records.push(r);
  }
  return {
    args,
    palette,
    records,
    settled: (n) => records.find((r) => r.kind === 'settled' && r.wait === n),
    // The frames the polls showed after the key that ended the Nth wait (a motion's steps).
    pollFrames: (n) => records.filter((r) => r.kind === 'frame' && r.by === 'poll' && r.wait === n),
    end: records[records.length - 1],
  };
}

// The glyphs the lesson's screen shows for the characters of `text`
// (web_reference --glyphs): a map from each character to its rows of # and .
export async function glyphs(text) {
  const lines = (await output(paths.reference, ['--glyphs', text])).toString().split('\n');
  const map = new Map();
  for (const c of text) {
    const [, width] = lines.shift().split(' ');
    map.set(c, lines.splice(0, 16).map((row) => row.slice(0, Number(width))));
  }
  return map;
}

// Captures the canvas until `accept(shot)` holds; the last shot otherwise.
export async function captureUntil(page, palette, accept, { timeout = 10000, every = 30 } = {}) {
  const stop = Date.now() + timeout;
  for (;;) {
    const shot = await capture(page, palette);
    if (accept(shot)) return shot;
    if (Date.now() > stop) return null;
    await new Promise((r) => setTimeout(r, every));
  }
}

// Waits until the canvas shows `expected`; fails with what differs.
export async function expectCanvas(page, palette, expected, what, timeout = 10000) {
  const shot = await captureUntil(page, palette, (s) => s.hash === expected.hash, { timeout, every: 50 });
  if (shot) return;
  const now = await capture(page, palette, true);
  throw new Error(`the canvas never showed ${what}: ${describeDifference(now.pixels, expected.pixels)}`);
}

// Presses `count` readouts with press(key) during the first motion and
// finds the step that read each. Before each the canvas must show the
// frames of the headless run with the readouts so far, in order; the first
// frame after it that is none of them must be a frame of a headless run
// whose key (`byte`) was read at some step k as well. The step is the
// page's timing, so k is searched near the last step seen. The presses are
// ten steps apart, all well within the motion.
async function readoutsInMotion(page, base, { press, key, byte, waits, count }) {
  const palette = base.palette;
  let run = base;
  const pollKeys = [];
  let after = 0;
  for (let n = 1; n <= count; ++n) {
    const plain = new Map(run.pollFrames(1).map((f) => [f.hash, f]));
    const steps = [];
    const note = (shot) => {
      const frame = plain.get(shot.hash);
      if (frame) steps.push(frame.poll);
      return frame;
    };
    const first = await captureUntil(page, palette, (s) => note(s)?.poll >= after + 10, { timeout: 10000 });
    assert.ok(first, `readout ${n}: the canvas showed no step of the motion after step ${after + 10} (steps seen: ${
      steps.join(' ')})`);
    await press(key);
    let shot = null;
    for (const stop = Date.now() + 5000; !shot && Date.now() < stop;) {
      const s = await capture(page, palette, true);
      if (!note(s)) shot = s;
    }
    assert.ok(shot, `readout ${n}: no frame after the press differed from the motion's steps`);
    assert.deepEqual(steps, [...steps].sort((a, b) => a - b), `readout ${n}: the motion's steps came out of order`);
    const last = steps[steps.length - 1];
    let found = null;
    for (let k = last; k <= last + 8 && !found; ++k) {
      const keys = [...pollKeys, `${k}:${byte}`];
      const candidate = await reference(['--waits', waits, ...keys.flatMap((pk) => ['--poll-key', pk])]);
      if (candidate.pollFrames(1).some((f) => f.hash === shot.hash)) found = { run: candidate, step: k };
    }
    if (!found) {
      const near = run.pollFrames(1).find((f) => f.poll === last + 1) || plain.get(first.hash);
      assert.fail(`readout ${n}: the frame after the press is no headless frame with a readout from step ${last} to ${
        last + 8}; against the step ${near.poll}: ${describeDifference(shot.pixels, near.pixels)}`);
    }
    run = found.run;
    pollKeys.push(`${found.step}:${byte}`);
    after = found.step;
  }
  return run;
}

// What each wait of a lesson shows, by the count of waits before it.
const moments = ['the start screen', 'the closing texts', 'the quit prompt'];

// Walks the page through a lesson, each moment held against the headless
// frame of the same moment. press(key, wait) types a key into the page (a
// character of `waits` or `readout`, "\r" for Enter; `wait` counts the
// waits from 1) by whatever means the test has (the keyboard, taps).
// `waits` are the keys typed at the waits for a key, the first starting the
// motion; during that motion, `readouts` presses of `readout` each take a
// readout. `stop`, when given, is typed in the motion the last of `waits`
// started, and ends the lesson there; otherwise the last of `waits` ends
// it. moment(name) runs at each moment: every wait, in the motion, at the
// end. Returns the headless run with the page's readouts.
export async function walkLesson(page, { waits, press, readout = 'a', readouts = 1, stop = null,
  moment = async () => {} }) {
  const base = await reference(['--waits', waits]);
  const palette = base.palette;
  let run = base;
  for (let i = 0; i < waits.length; ++i) {
    const what = `${moments[i % moments.length]}${i >= moments.length ? ' again' : ''}`;
    // The first motion lasts 20 s before the closing texts.
    await expectCanvas(page, palette, run.settled(i + 1), what, i === 1 ? 30000 : 10000);
    await moment(what);
    await press(waits[i], i + 1);
    if (i === 0) {
      if (readouts) {
        run = await readoutsInMotion(page, base, { press: (k) => press(k, 1), key: readout, byte: readout, waits,
          count: readouts });
      } else {
        const steps = new Set(base.pollFrames(1).map((f) => f.hash));
        const shown = await captureUntil(page, palette, (s) => steps.has(s.hash));
        assert.ok(shown, 'the canvas showed no step of the motion');
      }
      await moment('the motion');
    }
  }
  if (stop) {
    // A step of the motion, then `stop`: the motion ends at a later step before its last.
    const steps = run.pollFrames(waits.length);
    const motion = new Map(steps.map((f) => [f.hash, f]));
    const before = await captureUntil(page, palette, (s) => motion.get(s.hash)?.poll >= steps[0].poll + 5);
    assert.ok(before, `the canvas showed no step of the motion after ${moments[(waits.length - 1) % moments.length]}`);
    await moment('the motion');
    await press(stop, waits.length + 1);
    await expectEnded(page);
    const last = await capture(page, palette, true);
    const stopped = motion.get(last.hash);
    assert.ok(stopped, `the canvas after "${stop}" is no step of the motion: ${
      describeDifference(last.pixels, motion.get(before.hash).pixels)}`);
    assert.ok(stopped.poll >= motion.get(before.hash).poll, 'the canvas went back to an earlier step');
    assert.ok(stopped.poll < steps[steps.length - 1].poll, `"${stop}" did not end the motion before its last step`);
  } else {
    await expectEnded(page);
    assert.equal(run.end.how, 'ended', 'the headless run did not end');
    await expectCanvas(page, palette, run.end, 'the screen the lesson left', 1000);
  }
  await moment('the end');
  return run;
}

// press() for walkLesson on the keyboard: Enter for "\r", Shift for a capital.
export const typing = (page) => (key) =>
  page.keyboard.press(key === '\r' ? 'Enter' : /^[A-Z]$/.test(key) ? `Shift+${key}` : key);

// A served site and a browser that all the tests of a file share: opened as
// the file loads, closed after its last test.
export async function sharedSession() {
  const server = await serve();
  try {
    const browser = await launch();
    after(async () => {
      await browser.close();
      await server.close();
    });
    return { server, browser };
  } catch (error) {
    await server.close();
    throw error;
  }
}

// A served site and a browser for one test, closed whatever happens.
export async function session(fn) {
  const server = await serve();
  const browser = await launch();
  try {
    return await fn({ server, browser });
  } finally {
    await browser.close();
    await server.close();
  }
}

// The lesson has ended on the page: its panel shows and no timer is left.
export async function expectEnded(page) {
  await page.waitForSelector('#ended:not([hidden])', { timeout: 5000 });
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.__probe.pendingTimers()), 0, 'timers still pending after the end');
}
