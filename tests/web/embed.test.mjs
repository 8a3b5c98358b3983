// The lesson inside a school's own page, in Chromium: the lesson's site on
// one origin (127.0.0.1) in an iframe of a page on another (localhost, a
// port of its own), as README.ja.md shows a teacher to put it. A tap on the
// picture, or on エンター, starts Q and from then on the keyboard's keys
// reach the lesson; the keys on the screen work; 全画面 shows, and works,
// only in a frame that allows full screen. Each moment held against the
// headless frame.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, test } from 'node:test';
import { expectCanvas } from './support/assertions.mjs';
import { launch } from './support/browser.mjs';
import { walkLesson } from './support/lesson_walk.mjs';
import { pageProbe } from './support/probe.mjs';
import { reference } from './support/reference.mjs';
import { serve } from './support/server.mjs';

// The frame as the teachers' guide gives it, `allow` as the case has it.
const portal = (lesson, allow) => `<!doctype html>
<html lang="ja"><head><meta charset="utf-8"><title>学校のページ</title></head>
<body><h1>算数の時間</h1>
<iframe src="${lesson}" title="三角形の面積" width="800" height="560"${allow === null ? '' : ` allow="${allow}"`}
  style="border:0"></iframe>
</body></html>`;

let site;
let browser;
let school;
let schoolUrl;
before(async () => {
  site = await serve();
  browser = await launch();
  school = http.createServer((request, response) => {
    const allow = new URL(request.url, 'http://localhost').searchParams.get('allow');
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(portal(site.url, allow));
  });
  await new Promise((resolve) => school.listen(0, '127.0.0.1', resolve));
  schoolUrl = `http://localhost:${school.address().port}/`;
});
after(async () => {
  await browser?.close();
  await site?.close();
  await new Promise((resolve) => (school ? school.close(resolve) : resolve()));
});

// The lesson's frame as walkLesson drives a page: its own document, and
// the keyboard of the page around it.
const inFrame = (page, frame) => ({
  evaluate: (fn, arg) => frame.evaluate(fn, arg),
  waitForSelector: (selector, options) => frame.waitForSelector(selector, options),
  waitForTimeout: (ms) => page.waitForTimeout(ms),
  keyboard: page.keyboard,
});

// [frame's allow, whether 全画面 shows, what the first tap (Enter) is on]
const picture = '#screen';
const enterKey = '#keys [data-key="enter"]';
const frames = [['fullscreen', true, picture], ['fullscreen; clipboard-write', true, enterKey], [null, false, picture],
  ['', false, enterKey]];
for (const [allow, full, first] of frames) {
  test(`in a frame of another site ${allow === null ? 'with no allow' : `with allow="${allow}"`}: a tap on the ` +
    `${first === picture ? 'picture' : 'エンター key'}, then the keyboard, the keys on the screen; 全画面 ${
      full ? 'shows and works' : 'does not show'}`,
  { timeout: 90000 }, async () => {
    const context = await browser.newContext({ viewport: { width: 1000, height: 700 }, hasTouch: true });
    try {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      await page.addInitScript(pageProbe);
      await page.goto(`${schoolUrl}${allow === null ? '' : `?allow=${encodeURIComponent(allow)}`}`);
      const frame = await (await page.waitForSelector('iframe')).contentFrame();
      await frame.waitForFunction(() => typeof Module !== 'undefined' && Module.calledRun);
      assert.notEqual(new URL(frame.url()).origin, new URL(page.url()).origin, 'the frame is of the same origin');
      const lesson = inFrame(page, frame);
      const base = await reference(['--waits', '\r']);
      await expectCanvas(lesson, base.palette, base.settled(1), 'the start screen in the frame');

      // The whole picture and the key line in the frame's 800 x 560, one pixel a lesson pixel.
      const box = await frame.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        const keys = document.getElementById('foot').getBoundingClientRect();
        return { width: r.width, height: r.height, keys: keys.bottom <= innerHeight && keys.right <= innerWidth };
      });
      assert.deepEqual(box, { width: 640, height: 400, keys: true });
      assert.equal(await frame.isVisible('#full'), full, '全画面');

      // Enter by a tap, a readout by the keyboard, １ on the screen in the motion.
      const press = (key) => (key === '\r' ? frame.tap(first)
        : key === 'a' ? page.keyboard.press('a') : frame.tap(`#keys [data-key="${key}"]`));
      await walkLesson(lesson, { waits: '\r', press, readouts: 1, stop: '1' });

      if (full) {
        const pressed = (on) => frame.waitForFunction((o) =>
          document.getElementById('full').getAttribute('aria-pressed') === String(o), on, { timeout: 3000 });
        await frame.tap('#full');
        await pressed(true);
        assert.equal(await frame.evaluate(() => document.fullscreenElement === document.documentElement), true);
        assert.equal(await page.evaluate(() => document.fullscreenElement?.localName), 'iframe');
        await frame.tap('#full');
        await pressed(false);
        assert.equal(await page.evaluate(() => document.fullscreenElement), null);
      } else {
        assert.equal(await frame.evaluate(() => document.fullscreenEnabled), false);
      }
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
}
