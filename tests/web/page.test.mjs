// The page itself: which key presses reach the program as which bytes
// (through the page's key handling and the web backend, in the tests'
// key_echo program), the canvas at a whole-number scale with crisp
// pixels, and the lesson's title.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { PNG } from 'pngjs';
import { capture, expectCanvas, launch, openPage, paths, reference, serve } from './harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

let server;
let browser;
before(async () => {
  server = await serve();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function echoPage() {
  const { page, errors } = await openPage(browser, `${server.url}test/key_echo.html`);
  await page.waitForFunction(() => typeof Module !== 'undefined' && Module.calledRun);
  return { page, errors };
}

// Presses, then a marker key, and the bytes the program read before the marker.
async function echoed(page, act) {
  await page.evaluate(() => (Module.echoed = []));
  await act();
  await page.keyboard.press('z');
  const handle = await page.waitForFunction(() => {
    const e = Module.echoed || [];
    return e.at(-1) === '7a' && e.slice(0, -1);
  });
  return handle.jsonValue();
}

describe('keys', () => {
  // Real key presses on the keyboard Playwright models (US layout).
  const pressed = [
    ['Enter', ['0d']],
    ['Escape', ['1b']],
    ['Backspace', ['08']],
    ['Tab', ['09']],
    ['ArrowUp', ['1e']],
    ['ArrowDown', ['1f']],
    ['ArrowRight', ['1c']],
    ['ArrowLeft', ['1d']],
    ['a', ['61']],
    ['Shift+A', ['41']],
    ['Space', ['20']],
    ['Digit1', ['31']],
    ['Shift+Digit1', ['21']],
    ['NumpadMultiply', ['2a']],
    ['NumpadEnter', ['0d']],
    // Keys that type no character, as their codes.
    ['Delete', ['7f']],
    ['Insert', ['0052']],
    ['Home', ['0047']],
    ['PageDown', ['0051']],
    ['F2', ['003c']],
    ['F10', ['0044']],
    // Modifiers alone, and the browser's keys and shortcuts.
    ['Shift', []],
    ['CapsLock', []],
    ['F5', []],
    ['F12', []],
    ['Control+a', []],
    ['Alt+a', []],
    ['Meta+a', []],
  ];
  // Characters of other layouts and input methods, as the page's key events report them.
  const reported = [
    ['あ', ['82a0']],
    ['Ａ', ['8260']],
    ['ｱ', ['b1']],
    ['円', ['897e']],
    ['€', ['0000']], // not in Shift-JIS: a key all the same
    ['😀', ['0000']],
    ['AudioVolumeUp', ['0000']],
    ['Dead', []],
    ['Process', []],
    ['Unidentified', []],
  ];

  test('each key press gives its byte or code, or nothing', async () => {
    const { page, errors } = await echoPage();
    const got = [];
    for (const [key] of pressed) got.push([key, await echoed(page, () => page.keyboard.press(key))]);
    for (const [key] of reported) {
      const press = () => page.evaluate((k) => window.dispatchEvent(new KeyboardEvent('keydown', { key: k })), key);
      got.push([key, await echoed(page, press)]);
    }
    assert.deepEqual(got, [...pressed, ...reported]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // Several presses between two looks of the program: what the key buffer keeps.
  const bursts = [
    ['a repeat joins an empty buffer', [['b', true]], ['62']],
    ['a repeat does not pile up behind a waiting key', [['b', false], ['c', true], ['d', true]], ['62']],
    ['new presses queue in order', [['b', false], ['c', false], ['d', false]], ['62', '63', '64']],
    ['a full buffer drops the rest', [...'abcdefghijklmnopqrst'].map((k) => [k, false]),
      [...'abcdefghijklmnop'].map((k) => k.charCodeAt(0).toString(16))],
  ];
  for (const [name, presses, expected] of bursts) {
    test(name, async () => {
      const { page } = await echoPage();
      const got = await echoed(page, () =>
        page.evaluate((list) => {
          for (const [key, repeat] of list) window.dispatchEvent(new KeyboardEvent('keydown', { key, repeat }));
        }, presses));
      assert.deepEqual(got, expected);
      await page.close();
    });
  }
});

describe('canvas', () => {
  let ref;
  before(async () => {
    ref = await reference(['--waits', '']);
  });

  // Viewport (CSS pixels) and device pixel ratio -> device pixels per lesson pixel.
  const sizes = [
    [{ width: 1400, height: 1000 }, 1, 2],
    [{ width: 800, height: 600 }, 1, 1],
    [{ width: 2100, height: 1500 }, 1, 3],
    [{ width: 1000, height: 700 }, 1.5, 2],
    [{ width: 700, height: 560 }, 2, 2],
    [{ width: 1000, height: 1200 }, 2, 3],
    [{ width: 500, height: 300 }, 1, 1], // too small: the smallest scale, and the canvas scrolls
  ];
  for (const [viewport, ratio, scale] of sizes) {
    test(`${viewport.width} x ${viewport.height} at ${ratio} device pixels: ${scale} per lesson pixel, crisp`, async () => {
      const context = await browser.newContext({ viewport, deviceScaleFactor: ratio });
      const { page: lesson } = await openPage(context, server.url);
      await expectCanvas(lesson, ref.palette, ref.settled(1), 'the start screen');
      const box = await lesson.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      });
      assert.ok(Math.abs(box.width * ratio - 640 * scale) < 0.01, `canvas ${box.width} CSS pixels wide`);
      assert.ok(Math.abs(box.height * ratio - 400 * scale) < 0.01, `canvas ${box.height} CSS pixels high`);
      const fits = box.x >= 0 && box.y >= 0 && box.x + box.width <= viewport.width + 0.01 &&
        box.y + box.height <= viewport.height + 0.01;
      if (!fits) {
        assert.equal(scale, 1, 'a canvas scaled up does not fit the window');
        const room = await lesson.evaluate(() => ({
          width: document.documentElement.scrollWidth,
          height: document.documentElement.scrollHeight,
        }));
        assert.ok(room.width >= box.x + box.width && room.height >= box.y + box.height,
          'the part of the canvas outside the window cannot be scrolled to');
        await context.close();
        return;
      }

      // Every lesson pixel is a whole square of device pixels of its own colour.
      const shot = PNG.sync.read(await lesson.screenshot({ fullPage: true }));
      const canvas = (await capture(lesson, ref.palette, true)).pixels;
      const left = Math.round(box.x * ratio);
      const top = Math.round(box.y * ratio);
      let wrong = 0;
      let example = '';
      for (let y = 0; y < 400; ++y) {
        for (let x = 0; x < 640; ++x) {
          const rgb = ref.palette[canvas[y * 640 + x]];
          for (let dy = 0; dy < scale; ++dy) {
            for (let dx = 0; dx < scale; ++dx) {
              const p = 4 * ((top + y * scale + dy) * shot.width + left + x * scale + dx);
              const seen = (shot.data[p] << 16) | (shot.data[p + 1] << 8) | shot.data[p + 2];
              if (seen !== rgb) {
                if (!wrong++) example = `lesson pixel (${x},${y}) shows ${seen.toString(16)}, not ${rgb.toString(16)}`;
              }
            }
          }
        }
      }
      assert.equal(wrong, 0, `${wrong} device pixels are off; ${example}`);
      await context.close();
    });
  }
});

test('the page carries the lesson title of the window, in Japanese', async () => {
  const header = await readFile(path.join(root, 'screen/window.h'), 'utf8');
  const title = header.match(/kTitle\s*=\s*"([^"]+)"/)?.[1];
  assert.ok(title, 'screen/window.h names no kTitle');
  const { page } = await openPage(browser, server.url);
  assert.equal(await page.title(), title);
  assert.equal(await page.textContent('h1'), title);
  await page.close();
});

test('the page runs when opened straight from its folder, with no server', async () => {
  const base = await reference(['--waits', '\r']);
  const { page, errors } = await openPage(browser, pathToFileURL(path.join(paths.site, 'index.html')).href);
  await expectCanvas(page, base.palette, base.settled(1), 'the start screen from a folder');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a page whose program cannot load says so instead of the key line', async () => {
  const page = await browser.newPage();
  await page.route('**/lesson.js', (route) => route.fulfill({ status: 404 }));
  await page.goto(server.url);
  await page.waitForSelector('#failed:not([hidden])', { timeout: 10000 });
  assert.equal(await page.isHidden('#keys'), true);
  await page.close();
});
