// The controls beside the key line, in Chromium: 表をコピー puts the
// readouts of the table on the screen on the clipboard, or says why not;
// no control takes a key from the lesson, by a mouse or a finger; 全画面
// shows the whole page in full screen, the picture fitted to it, and
// brings it back. The page runs with no program here; the test calls its
// hooks as the program does (the lessons with the program are in
// says.test.mjs's walk and embed.test.mjs).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { assertPlaced, launch, layout, serve } from './harness.mjs';
import { noProgram, openSays } from './says_probe.mjs';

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

const table = (times, areas) => [['時間', ...times], ['面積', ...areas], ['Ａ'], ['Ｂ'], ['Ｑ', 'Ｘ']];
const show = (page, lines) => page.evaluate((l) => Module.lessonText(JSON.stringify({ lines: l, say: '' })), lines);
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
    ['no table on the screen', [['終了しますか。（Ｙ＝１，Ｎ＝９）']], mouse, null, 'click', null, '表が画面にありません。'],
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

describe('no control takes a key from the lesson', () => {
  // Each control pressed, then a key on the keyboard: the key is the
  // lesson's (waiting for the program, which this page has not), and the
  // focus stays where it was.
  for (const [name, options, press] of [['a mouse', mouse, 'click'], ['a finger', finger, 'tap']]) {
    test(`by ${name}`, async () => {
      const { page, errors, close } = await openSays(browser, server.url, '', options);
      await show(page, table(['0.1'], ['1.0']));
      const got = [];
      for (const control of ['#speech', '#copy', '#full', '#full']) {
        await page[press](control);
        await page.keyboard.press('a');
        got.push([control, await page.evaluate(() => [document.activeElement === document.body,
          Module.lessonKeys.splice(0).map((k) => k.key).join()])]);
      }
      assert.deepEqual(got, [['#speech', [true, 'a']], ['#copy', [true, 'a']], ['#full', [true, 'a']],
        ['#full', [true, 'a']]]);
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
