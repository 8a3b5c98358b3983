// The controls beside the key line, in Chromium: 表をコピー puts the
// readouts of the table on the screen on the clipboard, or says why not;
// a mouse or a finger on a control leaves the focus on the picture; 全画面
// shows the whole page in full screen, the picture fitted to it, and
// brings it back. The page runs with no program here; the test calls its
// hooks as the program does (the lessons with the program are in
// says.test.mjs's walk and embed.test.mjs).
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { assertPlaced } from './assertions.mjs';
import { launch } from './browser.mjs';
import { layout } from './probe.mjs';
import { noProgram, openSays } from './says_probe.mjs';
import { serve } from './server.mjs';

let server;
let browser;
before(async () => {
  server = await serve({ replace: noProgram });
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// A screen with the table, as the program gives it: its lines, and the
// table's text.
const table = (times, areas) => ({
  lines: [['時間', ...times], ['面積', ...areas], ['Ａ'], ['Ｂ'], ['Ｑ', 'Ｘ']],
  table: ['時間\t面積\n', ...times.map((t, i) => `${t}\t${areas[i]}\n`)].join(''),
});
const show = (page, screen) => page.evaluate((s) => Module.lessonText(JSON.stringify({ ...s, say: '' })), screen);
const noteSays = (page, words) => page.waitForFunction((w) => document.getElementById('note').textContent === w,
  words, { timeout: 3000 }).then(() => true, () => false);
const mouse = { permissions: ['clipboard-read', 'clipboard-write'] };
const finger = { ...mouse, hasTouch: true, isMobile: true };

describe('表をコピー', () => {
  const readouts = table(['0.9', '3.1', '20.0'], ['9.0', '31.0', '200.0']);
  const copied = '時間\t面積\n0.9\t9.0\n3.1\t31.0\n20.0\t200.0\n';
  // The clipboard's own call taken away, or refused with the old command too.
  const noClipboardCall = () => Object.defineProperty(navigator, 'clipboard', { value: undefined });
  const refused = () => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
    document.execCommand = () => false;
  };
  // [case, screen lines, browser, before the press, how it is pressed, the clipboard after, what the page says]
  const cases = [
    ['three readouts, by a mouse', readouts, mouse, null, 'click', copied, '表をコピーしました（3回分）。'],
    ['three readouts, by a finger', readouts, finger, null, 'tap', copied, '表をコピーしました（3回分）。'],
    ['with no clipboard call (the old copy command)', readouts, mouse, noClipboardCall, 'click', copied,
      '表をコピーしました（3回分）。'],
    ['one readout', table(['0.1'], ['1.0']), mouse, null, 'click', '時間\t面積\n0.1\t1.0\n', '表をコピーしました（1回分）。'],
    ['the table with no readouts yet', table([], []), mouse, null, 'click', null, 'まだ数値がありません。'],
    ['no table on the screen', { lines: [['終了しますか。（Ｙ＝１，Ｎ＝９）']], table: '' }, mouse, null, 'click', null, '表が画面にありません。'],
    ['the clipboard refused', readouts, mouse, refused, 'click', null, 'コピーできませんでした。'],
  ];
  for (const [name, lines, options, prepare, press, want, words] of cases) {
    test(name, async () => {
      const { page, errors, close } = await openSays(browser, server.url, '', options);
      await page.evaluate(() => navigator.clipboard.writeText('before'));
      await show(page, lines);
      if (prepare) await page.evaluate(prepare);
      await page[press]('#copy');
      assert.ok(await noteSays(page, words), `the page says "${await page.locator('#note').textContent()}"`);
      // The browser's own clipboard, whatever the case took from the page.
      const clip = await page.evaluate(() =>
        Object.getOwnPropertyDescriptor(Navigator.prototype, 'clipboard').get.call(navigator).readText());
      assert.equal(clip, want ?? 'before');
      assert.deepEqual(errors, []);
      await close();
    });
  }

  test('says it again for a second press, and the word goes after a while', async () => {
    const { page, close } = await openSays(browser, server.url, '', mouse);
    await show(page, readouts);
    await page.click('#copy');
    assert.ok(await noteSays(page, '表をコピーしました（3回分）。'));
    await page.click('#copy');
    assert.ok(await noteSays(page, ''), 'the word was not cleared before it came again');
    assert.ok(await noteSays(page, '表をコピーしました（3回分）。'));
    await page.waitForFunction(() => document.getElementById('note').textContent === '', null, { timeout: 6000 });
    await close();
  });
});

describe('a finger or a mouse on a control leaves the focus on the picture', () => {
  // Each control pressed, then a key on the keyboard: the key is the
  // lesson's (waiting for the program, which this page has not), and the
  // focus stays on the picture, where the page put it.
  for (const [name, options, press] of [['a mouse', mouse, 'click'], ['a finger', finger, 'tap']]) {
    test(`by ${name}`, async () => {
      const { page, errors, close } = await openSays(browser, server.url, '', options);
      await show(page, table(['0.1'], ['1.0']));
      const got = [];
      for (const control of ['#speech', '#copy', '#full', '#full']) {
        await page[press](control);
        await page.keyboard.press('a');
        got.push([control, await page.evaluate(() => [document.activeElement.id,
          Module.lessonKeys.splice(0).map((k) => k.key).join()])]);
      }
      assert.deepEqual(got, [['#speech', ['screen', 'a']], ['#copy', ['screen', 'a']], ['#full', ['screen', 'a']],
        ['#full', ['screen', 'a']]]);
      // A screen reader's press is a click on the control: the same.
      await page.evaluate(() => document.getElementById('copy').click());
      await page.keyboard.press('Enter');
      assert.deepEqual(await page.evaluate(() => Module.lessonKeys.map((k) => k.key)), ['Enter']);
      assert.deepEqual(errors, []);
      await close();
    });
  }
});

describe('全画面', () => {
  // Headless Chromium keeps its window's size in full screen: the test
  // gives the page the projector's screen as the full screen would.
  // [screen, the least width of the picture]
  const projectors = [[1920, 1080, 1600], [1280, 800, 1120], [1024, 768, 980], [2560, 1600, 2400]];
  for (const [width, height, least] of projectors) {
    test(`at ${width} x ${height}: the page in full screen, the picture at least ${least} pixels wide, the key ` +
      'line shown; the control brings it back', async () => {
      const { page, errors, close } = await openSays(browser, server.url, '', { viewport: { width: 1000, height: 700 } });
      const cdp = await page.context().newCDPSession(page);
      const full = page.getByRole('button', { name: '全画面' });
      assert.equal(await full.getAttribute('aria-pressed'), 'false');
      const before = await layout(page);
      const pressed = (on) => page.waitForFunction((o) => document.getElementById('full').getAttribute('aria-pressed') === o,
        String(on), { timeout: 3000 });
      await full.click();
      await pressed(true);
      assert.ok(await page.evaluate(() => document.fullscreenElement === document.documentElement));
      await cdp.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });
      const shown = await layout(page);
      assertPlaced(shown, `full screen at ${width} x ${height}`);
      assert.ok(shown.canvas.width >= least, `the picture is ${shown.canvas.width} pixels wide`);
      for (const key of ['#keys', '#tools']) {
        const box = await page.locator(key).boundingBox();
        assert.ok(box.y >= 0 && box.y + box.height <= height, `${key} is off the screen`);
      }
      await cdp.send('Emulation.clearDeviceMetricsOverride');
      await full.click();
      await pressed(false);
      assert.equal(await page.evaluate(() => document.fullscreenElement), null);
      assert.deepEqual((await layout(page)).canvas, before.canvas, 'the picture did not come back to its box');
      assert.deepEqual(errors, []);
      await close();
    });
  }

  test('Esc in full screen is left to the browser, no key for the lesson', async () => {
    const { page, close } = await openSays(browser, server.url);
    await page.click('#full');
    await page.waitForFunction(() => document.fullscreenElement);
    await page.keyboard.press('Escape');
    await page.keyboard.press('a');
    assert.deepEqual(await page.evaluate(() => Module.lessonKeys.map((k) => k.key)), ['a']);
    await close();
  });
});

describe('the keyboard alone', () => {
  // What has the focus, by the id or the key it types.
  const focused = (page) => page.evaluate(() => {
    const el = document.activeElement;
    return el.dataset.key ? `key ${el.dataset.key}` : el.id || el.tagName.toLowerCase();
  });
  // The lesson's keys, but for a modifier alone, which the key table reads as no press.
  const lessonKeys = (page) => page.evaluate(() => Module.lessonKeys.splice(0).map((k) => k.key)
    .filter((k) => !['Shift', 'Control', 'Alt', 'Meta'].includes(k)));
  const order = ['screen', 'key enter', 'key a', 'key 1', 'key 9', 'speech', 'copy', 'full'];

  test('the picture has the focus from the start; Tab and Shift+Tab go through the keys and the controls, and ' +
    'are no key for the lesson', async () => {
    const { page, errors, close } = await openSays(browser, server.url);
    const forth = [await focused(page)];
    for (let i = 1; i < order.length; ++i) {
      await page.keyboard.press('Tab');
      forth.push(await focused(page));
    }
    const back = [await focused(page)];
    for (let i = 1; i < order.length; ++i) {
      await page.keyboard.press('Shift+Tab');
      back.push(await focused(page));
    }
    assert.deepEqual(forth, order);
    assert.deepEqual(back, [...order].reverse());
    assert.deepEqual(await lessonKeys(page), []);
    assert.deepEqual(errors, []);
    await close();
  });

  // Tab to a control, a key on it, what it did, and the next key typed.
  // [focused by Tab, the key, what a control shows after it, the lesson's keys]
  const presses = [
    ['copy', 'Enter', () => document.getElementById('note').textContent === 'まだ数値がありません。', ['x']],
    ['copy', 'Space', () => document.getElementById('note').textContent === 'まだ数値がありません。', ['x']],
    ['speech', 'Enter', () => document.getElementById('speech').getAttribute('aria-pressed') === 'true', ['x']],
    ['speech', 'Space', () => document.getElementById('speech').getAttribute('aria-pressed') === 'true', ['x']],
    ['full', 'Enter', () => document.fullscreenElement === document.documentElement, ['x']],
    ['key a', 'Enter', null, ['Ａ', 'x']],
    ['key 9', 'Space', null, ['９', 'x']],
    ['screen', 'Enter', null, ['Enter', 'x']],
    ['screen', 'Space', null, [' ', 'x']],
  ];
  for (const [target, key, did, typed] of presses) {
    test(`${key} on ${target} presses it; the next key is the lesson's`, async () => {
      const { page, errors, close } = await openSays(browser, server.url);
      await show(page, table([], []));
      for (let i = 0; i < order.indexOf(target); ++i) await page.keyboard.press('Tab');
      assert.equal(await focused(page), target);
      await page.keyboard.press(key);
      if (did) await page.waitForFunction(did, null, { timeout: 3000 });
      await page.keyboard.press('x');
      assert.deepEqual(await lessonKeys(page), typed);
      assert.equal(await focused(page), target, 'the focus moved');
      assert.deepEqual(errors, []);
      await close();
    });
  }

  test('全画面 by Enter and back by Enter: the focus stays on the control', async () => {
    const { page, close } = await openSays(browser, server.url);
    for (let i = 0; i < order.indexOf('full'); ++i) await page.keyboard.press('Tab');
    const got = [];
    for (const on of [true, false]) {
      await page.keyboard.press('Enter');
      await page.waitForFunction((o) => !!document.fullscreenElement === o, on, { timeout: 3000 });
      got.push([on, await focused(page)]);
    }
    assert.deepEqual(got, [[true, 'full'], [false, 'full']]);
    await close();
  });

  // The ring of the focus, as the screen shows it: a light line just
  // outside the picture and each button, at least 3:1 against the page
  // around it and against the button's own edge, with nothing over it.
  test('the focus ring shows around the picture and each button', async () => {
    const { page, errors, close } = await openSays(browser, server.url, '', { viewport: { width: 1000, height: 700 } });
    const shots = process.env.LESSON_SHOTS;
    const luminance = ([r, g, b]) => {
      const c = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * c(r) + 0.7152 * c(g) + 0.0722 * c(b);
    };
    const contrast = (a, b) => {
      const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    // The poorest contrast of the focused target's ring, on its four sides.
    const poorestOf = async (target, shot) => {
      const png = PNG.sync.read(await page.screenshot());
      if (shots) await writeFile(path.join(shots, `${shot}.png`), PNG.sync.write(png));
      const pixel = (x, y) => {
        const at = 4 * (Math.floor(y) * png.width + Math.floor(x));
        return [png.data[at], png.data[at + 1], png.data[at + 2]];
      };
      const box = await page.evaluate(() => {
        const r = document.activeElement.getBoundingClientRect();
        return { x: r.x, y: r.y, right: r.right, bottom: r.bottom };
      });
      // How far out the ring's middle is, and the page beyond it: the
      // picture's ring is one pixel wide, a button's 2 px wide with 2 px of
      // the page between it and the button's edge.
      const [ring, beyond, gap] = target === 'screen' ? [0.5, 4, null] : [3, 7, 1];
      const mid = { x: (box.x + box.right) / 2, y: (box.y + box.bottom) / 2 };
      const out = (d) => [pixel(mid.x, box.y - d), pixel(mid.x, box.bottom + d), pixel(box.x - d, mid.y),
        pixel(box.right + d, mid.y)];
      const rings = out(ring);
      const around = [...out(beyond), ...(gap ? out(gap) : [])];
      const worst = Math.min(...around.map((a, i) => contrast(rings[i % 4], a)));
      return [target, worst >= 3 ? '>= 3:1' : `${worst.toFixed(2)}:1 ${JSON.stringify([rings, around])}`];
    };
    const poorest = [];
    for (const [i, target] of order.entries()) {
      if (i) await page.keyboard.press('Tab');
      assert.equal(await focused(page), target);
      poorest.push(await poorestOf(target, `focus-${target.replace(' ', '-')}`));
    }
    assert.deepEqual(poorest, order.map((t) => [t, '>= 3:1']));
    // Forced colours take the picture's ring, a shadow, away: there it is
    // an outline in the system's colours.
    await page.emulateMedia({ forcedColors: 'active' });
    await page.focus('#screen');
    assert.deepEqual(await poorestOf('screen', 'focus-screen-forced-colours'), ['screen', '>= 3:1']);
    assert.deepEqual(errors, []);
    await close();
  });

  // The tree a screen reader reads: the picture an application with its
  // name and its keys described, focused; the note a live line that no
  // control names as its description, and no status bar.
  test('the accessibility tree: the picture, the controls, the live lines', async () => {
    const { page, errors, close } = await openSays(browser, server.url);
    await show(page, table([], []));
    for (let i = 0; i < order.indexOf('copy'); ++i) await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await noteSays(page, 'まだ数値がありません。');
    const cdp = await page.context().newCDPSession(page);
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    const prop = (n, name) => n.properties?.find((p) => p.name === name)?.value.value;
    const seen = nodes.filter((n) => !n.ignored).map((n) => ({
      role: n.role?.value, name: n.name?.value ?? '', description: n.description?.value ?? '',
      focused: !!prop(n, 'focused'), live: prop(n, 'live') ?? '',
    }));
    const one = (role, name) => {
      const found = seen.filter((n) => n.role === role && n.name === name);
      assert.equal(found.length, 1, `${role} "${name}": ${found.length} found`);
      return found[0];
    };
    assert.deepEqual(one('application', '学習の画面'), { role: 'application', name: '学習の画面',
      description: 'エンターキーで点Ｑが動きます。Ａで数値、１で終了。', focused: false, live: '' });
    assert.deepEqual(one('button', '表をコピー'), { role: 'button', name: '表をコピー', description: '',
      focused: true, live: '' });
    for (const name of ['読み上げ', '全画面']) assert.equal(one('button', name).description, '');
    assert.deepEqual(seen.filter((n) => n.role === 'status'), [], 'a status bar');
    // The live line of the screen's words, and the note: polite, each read whole.
    const live = nodes.filter((n) => !n.ignored && prop(n, 'live')).map((n) => [n.role.value, prop(n, 'live'),
      !!prop(n, 'atomic')]);
    assert.deepEqual(live, [['generic', 'polite', true], ['paragraph', 'polite', true]]);
    assert.deepEqual(errors, []);
    await close();
  });
});
