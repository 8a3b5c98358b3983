// The page itself: which key presses reach the program as which bytes
// (through the page's key handling and the web backend, in the tests'
// key_echo program), an input method's among them, and the keys on the
// screen; the picture as large as its room allows and sharp, at sizes,
// zooms and in full screen and, in small windows, clear of the texts and the keys, in one
// place from the start to the end; frames of some rows; the failure line
// for a program that cannot run; the page's texts in the lesson's glyphs;
// and the lesson's title.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { PNG } from 'pngjs';
import { assertPlaced, assertSharp, capture, describeDifference, expectCanvas, expectEnded, glyphs, layout,
  offPixels, openPage, paths, reference, serve, sharedSession, typing, walkLesson } from './assertions.mjs';
import { trimmed } from './shared.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const { server, browser } = await sharedSession();

async function echoPage(where = browser) {
  const { page, errors } = await openPage(where, `${server.url}test/key_echo.html`);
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
    // Modifiers alone, and the browser's keys and shortcuts; Tab moves the focus.
    ['Tab', []],
    ['Shift+Tab', []],
    ['Shift', []],
    ['CapsLock', []],
    ['F5', []],
    ['F12', []],
    ['Control+a', []],
    ['Alt+a', []],
    ['Meta+a', []],
  ];
  // Characters of other layouts and input methods, as the page's key
  // events report them: a key, or the event's fields; keyCode 229 is an
  // input method's "still composing".
  const reported = [
    ['あ', ['82a0']],
    ['ｱ', ['b1']],
    ['円', ['897e']],
    ['€', ['0000']], // not in Shift-JIS: a key all the same
    ['😀', ['0000']],
    ['AudioVolumeUp', ['0000']],
    ['Dead', []],
    ['Unidentified', []],
    // An input method in full-width mode: the lesson's keys as their half-width ones.
    ['Ａ', ['41']],
    ['ａ', ['61']],
    ['１', ['31']],
    ['９', ['39']],
    ['！', ['21']],
    // Composing: read by the key's place, whatever the key says.
    [{ key: 'Process', code: 'KeyA' }, ['61']],
    [{ key: 'Process', code: 'KeyA', shiftKey: true }, ['41']],
    [{ key: 'Process', code: 'Digit1' }, ['31']],
    [{ key: 'Process', code: 'Numpad9' }, ['39']],
    [{ key: 'Process', code: 'Enter' }, ['0d']],
    [{ key: 'Process', code: 'Minus' }, ['0000']], // some key, for "any key"
    [{ key: 'Unidentified', code: 'Digit9', keyCode: 229 }, ['39']],
    [{ key: 'あ', code: 'KeyA', isComposing: true }, ['61']],
    [{ key: 'Process', code: '' }, []],
    // The input method's own switches.
    [{ key: 'Zenkaku', code: 'Backquote' }, []],
    [{ key: 'Hankaku', code: 'Backquote' }, []],
    [{ key: 'KanaMode', code: 'KanaMode' }, []],
    [{ key: 'Process', code: 'Lang1' }, []],
    // Tab, wherever it comes from, moves the focus: composing, or Shift+Tab as WebKitGTK can report it.
    [{ key: 'Process', code: 'Tab' }, []],
    [{ key: 'Unidentified', code: 'Tab', shiftKey: true }, []],
  ];

  test('each key press gives its byte or code, or nothing', async () => {
    const { page, errors } = await echoPage();
    const got = [];
    for (const [key] of pressed) {
      await page.focus('#screen');
      got.push([key, await echoed(page, () => page.keyboard.press(key))]);
    }
    for (const [fields] of reported) {
      const press = () => page.evaluate((f) => {
        const { keyCode, ...init } = typeof f === 'string' ? { key: f } : f;
        const event = new KeyboardEvent('keydown', init);
        if (keyCode) Object.defineProperty(event, 'keyCode', { value: keyCode });
        window.dispatchEvent(event);
      }, fields);
      got.push([fields, await echoed(page, press)]);
    }
    assert.deepEqual(got, [...pressed, ...reported]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // Where the focus is: Enter and Space press a button that has it, and
  // reach the lesson only from the picture; any other key reaches the
  // lesson from anywhere. [focused, key pressed, what the program reads]
  const whereFocused = [
    ['#screen', 'Enter', ['0d']],
    ['#screen', 'Space', ['20']],
    ['#keys [data-key="a"]', 'Enter', ['41']],
    ['#keys [data-key="a"]', 'Space', ['41']],
    ['#keys [data-key="1"]', 'NumpadEnter', ['31']],
    ['#keys [data-key="9"]', 'a', ['61']],
    ['#keys [data-key="9"]', 'Escape', ['1b']],
    ['#keys [data-key="enter"]', 'Digit1', ['31']],
    ['body', 'Enter', ['0d']],
  ];
  test('Enter and Space press the button that has the focus; every other key is the lesson\'s', async () => {
    const { page, errors } = await echoPage();
    const got = [];
    for (const [target, key] of whereFocused) {
      await page.evaluate((t) => (t === 'body' ? document.activeElement.blur() : document.querySelector(t).focus()),
        target);
      got.push([target, key, await echoed(page, () => page.keyboard.press(key))]);
    }
    assert.deepEqual(got, whereFocused);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // A key an input method takes, as the browser itself reports it.
  test('a press the input method holds reaches the program by its place on the keyboard', async () => {
    const { page, errors } = await echoPage();
    const cdp = await page.context().newCDPSession(page);
    const composing = async (code, modifiers = 0) => {
      for (const type of ['rawKeyDown', 'keyUp']) {
        await cdp.send('Input.dispatchKeyEvent', { type, key: 'Process', code, windowsVirtualKeyCode: 229, modifiers });
      }
    };
    const got = await echoed(page, async () => {
      await composing('KeyA');
      await composing('KeyA', 8); // with Shift
      await composing('Digit9');
      await composing('Enter');
    });
    assert.deepEqual(got, ['61', '41', '39', '0d']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // The keys on the screen and the picture, pressed by each means a browser
  // has: each types its key once, and leaves the focus on the picture, so
  // that Enter on the keyboard is one Enter still.
  const means = [
    ['a mouse', {}, (page, target) => page.click(target)],
    ['a finger', { hasTouch: true, isMobile: true }, (page, target) => page.tap(target)],
    ['a click with no pointer before it, as a driver may send', {},
      (page, target) => page.evaluate((t) => document.querySelector(t).click(), target)],
  ];
  for (const [name, options, press] of means) {
    test(`the keys on the screen and a tap on the picture, by ${name}`, async () => {
      const context = await browser.newContext(options);
      try {
        const { page, errors } = await echoPage(context);
        const targets = ['enter', 'a', '1', '9'].map((k) => `#keys [data-key="${k}"]`);
        const focused = [];
        const got = await echoed(page, async () => {
          for (const target of ['#screen', ...targets]) {
            await press(page, target);
            if (await page.evaluate(() => document.activeElement.id !== 'screen')) focused.push(target);
          }
        });
        assert.deepEqual(got, ['0d', '0d', '41', '31', '39']);
        assert.deepEqual(focused, [], 'keys that took the focus from the picture');
        assert.deepEqual(await echoed(page, () => page.keyboard.press('Enter')), ['0d']);
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }

  test('the other mouse buttons press no key', async () => {
    const { page } = await echoPage();
    const got = await echoed(page, async () => {
      await page.click('#keys [data-key="a"]', { button: 'right' });
      await page.click('#screen', { button: 'middle' });
    });
    assert.deepEqual(got, []);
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
  for (const [width, height, least] of [[1280, 800, 1120], [1024, 768, 980]]) {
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

test('the page carries the lesson title of the window, in Japanese', async () => {
  const title = execFileSync(paths.reference, ['--title'], { encoding: 'utf8' }).trim();
  assert.ok(title, 'the program names no title');
  const { page } = await openPage(browser, server.url);
  assert.equal(await page.title(), title);
  assert.equal(await page.textContent('h1'), title);
  await page.close();
});

// An editable element would have an input method open its window over the picture.
test('the page holds nothing to type text into', async () => {
  const { page } = await openPage(browser, server.url);
  await page.waitForFunction(() => Module.calledRun);
  const editable = await page.evaluate(() => [...document.querySelectorAll('body *')]
    .filter((el) => el.isContentEditable || el.matches('input, textarea, select')).map((el) => el.localName));
  assert.deepEqual(editable, []);
  await page.close();
});

test('the page runs when opened straight from its folder, with no server', async () => {
  const base = await reference(['--waits', '\r']);
  const { page, errors } = await openPage(browser, pathToFileURL(path.join(paths.site, 'index.html')).href);
  await expectCanvas(page, base.palette, base.settled(1), 'the start screen from a folder');
  assert.deepEqual(errors, []);
  await page.close();
});

describe('a program that cannot run: the page says so instead of the key line', () => {
  let lesson;
  before(async () => {
    lesson = await readFile(path.join(paths.site, 'lesson.js'));
  });

  async function expectFailureLine(page) {
    await page.waitForSelector('#failed:not([hidden])', { state: 'visible', timeout: 8000 });
    assert.equal(await page.isHidden('#keys'), true, 'the key line still shows');
  }

  // lesson.js doing `code` once its program has started.
  const laterIn = (js, code) => Buffer.concat([js, Buffer.from(
    `\n(function later() { if (!Module.calledRun) return setTimeout(later, 50); ${code}; })();\n`)]);

  // What the test server sends for lesson.js.
  const broken = [
    ['missing', () => null],
    ['cut short (a syntax error)', (js) => js.subarray(0, 200000)],
    ['with its WebAssembly damaged (an abort)', (js) => {
      const text = js.toString('latin1');
      assert.ok(text.includes('base64,AGFzbQ'), 'lesson.js carries no WebAssembly to damage');
      return Buffer.from(text.replace('base64,AGFzbQ', 'base64,AAAAAA'), 'latin1');
    }],
    ['empty (the program never starts)', () => Buffer.alloc(0)],
    // Errors out of a program that started: thrown, or a promise's.
    ['throwing an error once the lesson runs', (js) => laterIn(js, 'throw new Error("broken")')],
    ['rejecting a promise once the lesson runs', (js) => laterIn(js, 'Promise.reject(new Error("broken"))')],
  ];
  for (const [name, damage] of broken) {
    test(name, async () => {
      const site = await serve({ replace: { '/lesson.js': damage(lesson) } });
      const page = await browser.newPage();
      try {
        await page.goto(site.url);
        await expectFailureLine(page);
      } finally {
        await page.close();
        await site.close();
      }
    });
  }

  test('cut short, opened from a folder', async () => {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'site-'));
    const page = await browser.newPage();
    try {
      await cp(paths.site, dir, { recursive: true });
      await writeFile(path.join(dir, 'lesson.js'), lesson.subarray(0, 200000));
      await page.goto(pathToFileURL(path.join(dir, 'index.html')).href);
      await expectFailureLine(page);
    } finally {
      await page.close();
      await rm(dir, { recursive: true, force: true });
    }
  });
});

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

describe('the page\'s texts, on a machine with no Japanese font', () => {
  // Shows each text: the ones of the start, then those of the end, then
  // the failure line (unhidden: the lesson is over by then).
  async function eachText(page, look) {
    await page.waitForFunction(() => Module.calledRun);
    const keys = ['enter', 'a', '1', '9'].map((k) => `#keys [data-key="${k}"]`);
    for (const selector of ['h1', ...keys, '#speech', '#copy', '#full']) await look(selector);
    await page.keyboard.press('Enter');
    await page.keyboard.press('1');
    await page.waitForSelector('#ended:not([hidden])');
    await page.evaluate(() => { document.getElementById('failed').hidden = false; });
    // What 表をコピー says of a table with no readouts.
    await page.click('#copy');
    await page.waitForFunction(() => document.getElementById('note').textContent);
    for (const selector of ['#ended', '#again', '#failed', '#note']) await look(selector);
  }

  test('are set in the page\'s own font, every character', async () => {
    const { page } = await openPage(browser, server.url);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const others = [];
    const look = async (selector) => {
      const { root } = await cdp.send('DOM.getDocument');
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      assert.ok(fonts.length, `${selector}: no font drew it`);
      for (const f of fonts) if (!(f.isCustomFont && f.familyName === 'Lesson Dots')) others.push(`${selector}: ${f.familyName} x ${f.glyphCount}`);
    };
    await eachText(page, look);
    // The lesson's own texts beside the picture, for a screen reader (out of sight).
    for (let i = 1; i <= 7; ++i) await look(`#lines li:nth-child(${i})`);
    assert.deepEqual(others, [], 'texts drawn partly in a font of the machine');
    await page.close();
  });

  test('draw each character as the lesson\'s glyph, none as the same box', async () => {
    const { page } = await openPage(browser, server.url);
    const faults = [];
    await eachText(page, async (selector) => {
      // Each character of the text alone, in the text's own font, in a
      // cell on whole pixels on black.
      const { cells, size } = await page.evaluate((sel) => {
        const el = document.querySelector(sel);
        const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.data).join('');
        const chars = [...new Set(own)].filter((c) => c.trim());
        const sheet = document.createElement('div');
        sheet.id = 'glyph-sheet';
        sheet.style.cssText = 'position:fixed;left:0;top:0;z-index:9;width:40em;background:#000;color:#fff;' +
          'text-align:left;line-height:1.5em;margin:0;padding:0';
        for (const c of chars) {
          const cell = document.createElement('span');
          cell.style.cssText = 'display:inline-block;width:2.5em;height:1.5em;vertical-align:top';
          cell.textContent = c;
          sheet.append(cell);
        }
        el.append(sheet);
        return {
          size: parseFloat(getComputedStyle(sheet).fontSize),
          cells: [...sheet.children].map((cell, i) => {
            const r = cell.getBoundingClientRect();
            return { c: chars[i], x: r.x, y: r.y, width: r.width, height: r.height };
          }),
        };
      }, selector);
      assert.ok(cells.length >= 3, `${selector}: hardly any text`);
      const shot = PNG.sync.read(await page.screenshot());
      await page.evaluate(() => document.getElementById('glyph-sheet').remove());
      const lesson = await glyphs(`${cells.map((cell) => cell.c).join('')}?`);
      const dot = size / 16;
      const seen = new Map();
      for (const cell of cells) {
        const rows = [];
        for (let y = Math.round(cell.y); y < Math.round(cell.y + cell.height); ++y) {
          let row = '';
          for (let x = Math.round(cell.x); x < Math.round(cell.x + cell.width); ++x) {
            row += shot.data[4 * (y * shot.width + x) + 1] > 128 ? '#' : '.';
          }
          rows.push(row);
        }
        const drawn = trimmed(rows);
        // The lesson's glyph at the text's size; the lesson shows "?" for
        // what it cannot hold (the page's dash).
        const own = lesson.get(cell.c).flatMap((r) => Array(dot).fill([...r].map((d) => d.repeat(dot)).join('')));
        const canHold = cell.c === '?' || lesson.get(cell.c).join() !== lesson.get('?').join();
        if (!drawn) faults.push(`${selector}: "${cell.c}" draws nothing`);
        else if (seen.has(drawn)) faults.push(`${selector}: "${cell.c}" looks the same as "${seen.get(drawn)}"`);
        else if (canHold && drawn !== trimmed(own)) faults.push(`${selector}: "${cell.c}" is not the lesson's glyph:\n${drawn}`);
        seen.set(drawn, cell.c);
      }
    });
    assert.deepEqual(faults, []);
    await page.close();
  });
});
