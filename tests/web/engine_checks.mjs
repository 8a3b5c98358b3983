// What every engine is held to, by firefox.test.mjs, webkit.test.mjs and
// chromium.test.mjs (Chromium for the texts, what the screen says and the
// keyboard alone; its other tests are the other files): the start screen and
// its pixels on the screen, a whole lesson with readouts at set moments,
// the same by the keys on the screen, the reload with the site gone, and
// the page's texts in the page's font with two colours only, and what the
// screen says as text through a whole lesson (says_walk.mjs). `sizes` are
// the engine's viewports for the pixel check, [viewport, device pixels per
// lesson pixel], whole or not; `texts` the viewports for the texts.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { assertPlaced, assertSharp, expectCanvas, expectEnded } from './assertions.mjs';
import { launchEngine, serveProbed } from './engine_drivers.mjs';
import { typing, walkLesson } from './lesson_walk.mjs';
import { graphFaults, graphSeen, screenTable } from './graph_check.mjs';
import { capture, layout } from './probe.mjs';
import { glyphs, reference } from './reference.mjs';
import { serveSays, walkSays } from './says_walk.mjs';
import { trimmed, until } from './shared.mjs';

// The boxes of every character of the texts `selector` names, in device
// pixels, with the character and the text's own colour.
function characterBoxes(tab, selector) {
  return tab.evaluate((sel) => {
    const ratio = window.devicePixelRatio;
    const out = [];
    for (const el of document.querySelectorAll(sel)) {
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let node = walk.nextNode(); node; node = walk.nextNode()) {
        const style = getComputedStyle(node.parentElement);
        if (!node.parentElement.getClientRects().length) continue;
        const chars = [...node.data];
        let at = 0;
        for (const c of chars) {
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + c.length);
          at += c.length;
          const r = range.getBoundingClientRect();
          if (!c.trim() || !r.width) continue;
          out.push({
            c, colour: style.color, size: parseFloat(style.fontSize) * ratio,
            // A pixel more above and below: a box on half a device pixel
            // may be rounded away from its ink; the line has room.
            x0: Math.round(r.left * ratio), y0: Math.round(r.top * ratio) - Math.ceil(ratio),
            x1: Math.round(r.right * ratio), y1: Math.round(r.bottom * ratio) + Math.ceil(ratio),
          });
        }
      }
    }
    return out;
  }, selector);
}

// A box of the picture as rows of # (bright) and ., trimmed to its ink.
function inked(png, { x0, y0, x1, y1 }) {
  const rows = [];
  for (let y = y0; y < y1; ++y) {
    let row = '';
    for (let x = x0; x < x1; ++x) row += png.data[4 * (y * png.width + x) + 1] > 128 ? '#' : '.';
    rows.push(row);
  }
  return trimmed(rows);
}

const rgb = (css) => {
  const [r, g, b] = css.match(/\d+/g).map(Number);
  return (r << 16) | (g << 8) | b;
};

// `launch` goes to the engine's launch; `lesson` false leaves out the
// walks through the lesson (for a second session of the same engine);
// `says` the lesson of what the screen says (with the lesson's walks by
// default); `keys` the lesson by the keyboard alone (with the lesson's
// walks by default); `faults` names what the engine is known to get wrong,
// by test.
export function engineSuite(name, { launch = {}, sizes, texts, lesson = true, says = lesson, keys = lesson,
  graph = true, faults = {} }) {
  describe(`${name}${launch.ratio ? ` at ${launch.ratio} device pixels` : ''}`, () => {
    let engine;
    let server;
    let base;
    before(async () => {
      server = await serveProbed();
      engine = await launchEngine[name](launch);
      base = await reference(['--waits', '\r\r1']);
      // The browser the run used, for its log.
      console.log(`${name}: ${await engine.version()}`);
    });
    after(async () => {
      await engine?.close();
      await server?.close();
    });

    for (const [viewport, scale] of sizes) {
      const { width, height, ratio = 1 } = viewport;
      test(`the start screen at ${width} x ${height}, ${ratio} device pixels: the headless frame, sharp at ${scale} ` +
        'device pixels per lesson pixel', async () => {
          const tab = await engine.open(server.url, viewport);
          const start = base.settled(1);
          await expectCanvas(tab, base.palette, start, 'the start screen');
          assertPlaced(await layout(tab), 'at the start');
          const { scale: seen } = await assertSharp(tab, base.palette, 'the start screen', () => tab.screenshot());
          assert.equal(seen, scale, `${seen} device pixels per lesson pixel`);
          assert.deepEqual(await tab.errors(), []);
          await tab.close();
        });
    }

    if (lesson) {
      test('a whole lesson: three readouts, the closing texts, the quit prompt, "1"', { timeout: 120000 }, async () => {
        const tab = await engine.open(server.url);
        await walkLesson(tab, { waits: '\r\r1', press: typing(tab), readouts: 3 });
        assert.deepEqual(await tab.errors(), []);
        await tab.close();
      });

      // Taps (clicks where the driver has only a mouse) on the keys of the key
      // line and on the picture, for Enter at each wait in turn. The key that
      // ends the lesson is clicked: a tap's click comes after the end, which
      // the next test holds.
      test('by the keys on the screen: the picture and エンター for Enter, Ａ, ９ again, １ in the second motion',
        { timeout: 120000 }, async () => {
          const tab = await engine.open(server.url);
          const enter = ['#screen', '#keys [data-key="enter"]'];
          const press = (key, wait) => (key === '1' ? tab.click('#keys [data-key="1"]')
            : tab.tap(key === '\r' ? enter[wait % 2] : `#keys [data-key="${key}"]`));
          await walkLesson(tab, { waits: '\r\r9\r', press, readouts: 2, stop: '1' });
          assert.equal(await tab.evaluate(() => document.activeElement?.dataset?.key ?? null), null,
            'a key of the key line took the focus');
          assert.deepEqual(await tab.errors(), []);
          await tab.close();
        });

      // A finger rests on １ for a moment: the lesson ends while it is down,
      // and the end line, with its button, shows where the key was.
      test('a tap on １ held as a finger holds it ends the lesson and starts nothing', { todo: faults.tapThroughEnd },
        async () => {
          const tab = await engine.open(server.url);
          await expectCanvas(tab, base.palette, base.settled(1), 'the start screen');
          await tab.evaluate(() => { window.sameLoad = true; });
          await tab.keyboard.press('Enter');
          await tab.tap('#keys [data-key="1"]', { hold: 150 });
          const state = () => tab.evaluate(() => ({ same: window.sameLoad ?? false,
            ended: !document.getElementById('ended').hidden }));
          for (const stop = Date.now() + 5000; Date.now() < stop;) {
            const { same, ended } = await state();
            if (!same || ended) break;
            await tab.waitForTimeout(50);
          }
          // A click the tap left behind has come by now.
          await tab.waitForTimeout(500);
          const { same, ended } = await state();
          assert.ok(same, 'the page loaded again: the tap\'s click pressed もう一度はじめる');
          assert.ok(ended, 'the lesson did not end');
          await tab.close();
        });

      // The engine's full screen is the screen's size: the page refits the
      // picture to it; leaving it, by Esc or by the control, gives the
      // picture its box again, and Esc is no key for the lesson.
      test('全画面: the picture fitted to the full screen with the key line; Esc and the control bring it back',
        { timeout: 60000 }, async () => {
          const tab = await engine.open(server.url, { width: 1000, height: 700 });
          await expectCanvas(tab, base.palette, base.settled(1), 'the start screen');
          const before = await layout(tab);
          const full = (on) => tab.evaluate((o) => {
            const now = !!(document.fullscreenElement || document.webkitFullscreenElement);
            return now === o && document.getElementById('full').getAttribute('aria-pressed') === String(o);
          }, on);
          for (const leave of ['Esc', 'the control']) {
            await tab.click('#full');
            await until('no full screen', () => full(true));
            // The new size has come once the window is no longer the one before.
            await until('the window kept its size', async () => (await layout(tab)).viewport.height !==
              before.viewport.height);
            const shown = await layout(tab);
            assertPlaced(shown, `in full screen, ${shown.viewport.width} x ${shown.viewport.height}`);
            const keys = shown.texts.filter((t) => t.what.startsWith('[data-key') || t.what === '#full');
            assert.equal(keys.length, 5, 'the key line is not shown');
            for (const k of keys) assert.ok(k.y + k.height <= shown.viewport.height, `${k.what} is off the screen`);
            if (leave === 'Esc') await tab.keyboard.press('Escape');
            else await tab.click('#full');
            await until(`${leave} did not bring the page back`, () => full(false));
            await until('the picture is not in its box again', async () =>
              JSON.stringify((await layout(tab)).canvas) === JSON.stringify(before.canvas));
            assert.equal(await tab.evaluate(() => document.activeElement.id), 'screen', `the focus after ${leave}`);
          }
          await tab.waitForTimeout(300);
          assert.equal((await capture(tab, base.palette)).hash, base.settled(1).hash, 'a key reached the lesson');
          assert.deepEqual(await tab.errors(), []);
          await tab.close();
        });

      // The site taken away after one visit: the port closed, or every
      // request answered with a server error.
      for (const how of ['refuse', 'fail']) {
        test(`with the site gone (${how}) after one visit, a reload shows the lesson and it runs`, { timeout: 60000 },
          async () => {
            const site = await serveProbed();
            try {
              const tab = await engine.open(site.url);
              await tab.evaluate(() => navigator.serviceWorker.ready);
              const controlled = () => tab.evaluate(() => !!navigator.serviceWorker.controller);
              for (const stop = Date.now() + 10000; !(await controlled()) && Date.now() < stop;) {
                await tab.waitForTimeout(100);
              }
              assert.ok(await controlled(), 'no service worker looks after the page');
              await expectCanvas(tab, base.palette, base.settled(1), 'the start screen online');
              await site.cut(how);
              await tab.reload();
              await walkLesson(tab, { waits: '\r', press: typing(tab), readouts: 0, stop: '1' });
              assert.deepEqual(await tab.errors(), []);
              await tab.close();
            } finally {
              await site.close();
            }
          });
      }
    }

    // The pupil's own graph: never in the motion, however many readouts;
    // once Q has stopped, the table's points where the axes put them,
    // beside or under the picture and clear of it; it stays through the
    // quit prompt and is gone when the next run begins.
    if (graph) {
      test('the pupil\'s graph: absent in the motion, the table\'s points once Q has stopped, gone at the next run',
        { timeout: 90000 }, async () => {
          const tab = await engine.open(server.url, { width: 1366, height: 768 });
          await expectCanvas(tab, base.palette, base.settled(1), 'the start screen');
          const picture = await tab.box('#screen');
          await tab.keyboard.press('Enter');
          const closed = async () => (await tab.evaluate(() => document.getElementById('texts').textContent))
            .includes('２０秒');
          const motionFaults = [];
          let presses = 0;
          const start = Date.now();
          for (const stop = start + 30000; !(await closed()) && Date.now() < stop; await tab.waitForTimeout(100)) {
            if (presses < 3 && Date.now() - start > 1500 + presses * 2500) {
              await tab.keyboard.press('a');
              ++presses;
            }
            if ((await graphSeen(tab)).shown && !(await closed())) motionFaults.push(Date.now() - start);
          }
          assert.ok(await closed(), 'Q did not stop');
          assert.deepEqual(motionFaults, [], 'the graph showed in the motion (ms after Enter)');
          const table = await screenTable(tab);
          assert.equal(table.length, 3, 'the readouts taken');
          const seen = await until('the graph', async () => {
            const s = await graphSeen(tab);
            return s.shown ? s : null;
          });
          assert.deepEqual(graphFaults(seen, table), []);
          assert.deepEqual(seen.picture, picture, 'the picture moved or changed size');
          // Where the graph is under the page, the note's row takes the pupil to it.
          if (seen.box.y >= (await tab.evaluate(() => window.innerHeight))) {
            await tab.click('#graph-jump');
            await until('the graph in sight', () => tab.evaluate(() => {
              const r = document.getElementById('graph').getBoundingClientRect();
              return r.top >= 0 && r.bottom <= window.innerHeight && document.activeElement.id === 'graph';
            }));
          }
          await tab.keyboard.press('Enter');
          await tab.waitForTimeout(500);
          assert.ok((await graphSeen(tab)).shown, 'the graph went at the quit prompt');
          await tab.keyboard.press('9');
          await until('the graph to go at the start screen', async () => !(await graphSeen(tab)).shown);
          await tab.keyboard.press('Enter');
          await tab.waitForTimeout(1500);
          assert.equal((await graphSeen(tab)).shown, false, 'the graph in the second motion');
          await tab.keyboard.press('1');
          await expectEnded(tab);
          assert.deepEqual(await tab.errors(), []);
          await tab.close();
        });
    }

    // The keyboard alone, as a pupil with no mouse and a screen reader
    // uses it: the picture has the focus; Tab and Shift+Tab go through the
    // keys and the controls and are no key for the lesson; Enter and
    // Space press the control that has the focus, and the next key is the
    // lesson's; three readouts taken quickly are one announcement, after
    // the presses, naming each in order; "1" ends the lesson.
    if (keys) {
      test('by the keyboard alone: Tab through the page, 表をコピー by Enter, three quick readouts heard as one, "1"',
        { timeout: 120000 }, async () => {
          const tab = await engine.open(server.url);
          await expectCanvas(tab, base.palette, base.settled(1), 'the start screen');
          const focused = () => tab.evaluate(() => {
            const el = document.activeElement;
            return el.dataset.key ? `key ${el.dataset.key}` : el.id || el.tagName.toLowerCase();
          });
          const until = async (what, test, timeout = 5000) => {
            for (const stop = Date.now() + timeout; ; await tab.waitForTimeout(30)) {
              const got = await test();
              if (got.ok) return got.value;
              assert.ok(Date.now() < stop, `${what}: ${JSON.stringify(got.value)}`);
            }
          };
          const order = ['screen', 'key enter', 'key a', 'key 1', 'key 9', 'speech', 'copy', 'full'];
          const seen = [await focused()];
          for (let i = 1; i < order.length; ++i) {
            await tab.keyboard.press('Tab');
            seen.push(await focused());
          }
          for (let i = 1; i < order.length; ++i) {
            await tab.keyboard.press('Shift+Tab');
            seen.push(await focused());
          }
          assert.deepEqual(seen, [...order, ...order.slice(0, -1).reverse()], 'the focus order');
          assert.equal((await capture(tab, base.palette)).hash, base.settled(1).hash, 'Tab reached the lesson');

          // 表をコピー by Tab, its focus ring on the screen, yellow on the
          // page's black; then Enter, and the next key starts Q.
          for (let i = 0; i < order.indexOf('copy'); ++i) await tab.keyboard.press('Tab');
          const shot = await tab.screenshot();
          const ratio = await tab.evaluate(() => window.devicePixelRatio);
          const copy = await tab.box('#copy');
          const pixel = (x, y) => {
            const at = 4 * (Math.floor(y * ratio) * shot.width + Math.floor(x * ratio));
            return [...shot.data.subarray(at, at + 3)];
          };
          const middle = copy.y + copy.height / 2;
          assert.deepEqual([pixel(copy.x - 3, middle), pixel(copy.x - 7, middle)], [[255, 255, 0], [0, 0, 0]],
            'the focus ring beside 表をコピー, and the page beyond it');
          await tab.evaluate(() => {
            window.heard = [];
            const note = document.getElementById('note');
            new MutationObserver(() => note.textContent && window.heard.push(note.textContent))
              .observe(note, { childList: true, characterData: true, subtree: true });
          });
          await tab.keyboard.press('Enter');
          await until('the note', async () => {
            const v = await tab.evaluate(() => window.heard);
            return { ok: v.length > 0, value: v };
          });
          assert.equal((await capture(tab, base.palette)).hash, base.settled(1).hash, 'Enter on 表をコピー started Q');
          assert.deepEqual(await tab.evaluate(() => window.heard), ['まだ数値がありません。']);
          await tab.keyboard.press('x');
          await until('Q to move', async () => ({ ok: (await capture(tab, base.palette)).hash !==
            base.settled(1).hash, value: 'the start screen' }));

          // Three readouts, the presses 150 ms apart, with the focus on the control still.
          await tab.evaluate(() => {
            window.said = [];
            window.pressed = [];
            const say = document.getElementById('say');
            new MutationObserver(() => say.textContent && window.said.push([performance.now(), say.textContent]))
              .observe(say, { childList: true, characterData: true, subtree: true });
            window.addEventListener('keydown', () => window.pressed.push(performance.now()));
          });
          for (let i = 0; i < 3; ++i) {
            if (i) await tab.waitForTimeout(150);
            await tab.keyboard.press('a');
          }
          const { said, pressed, table } = await until('three readouts heard', async () => {
            const v = await tab.evaluate(() => {
              const lines = [...document.querySelectorAll('#texts li')].map((li) => li.textContent.split(' '));
              const time = lines.find((l) => l[0] === '時間');
              const area = lines.find((l) => l[0] === '面積');
              return { said: window.said, pressed: window.pressed,
                table: time.slice(1).map((t, i) => `時間 ${t} 面積 ${area[i + 1]}`) };
            });
            return { ok: v.table.length === 3 && v.said.flatMap(([, w]) => w.split('、')).length === 3, value: v };
          }, 10000);
          assert.deepEqual(said.flatMap(([, w]) => w.split('、')), table, 'the readouts heard');
          for (const [at, words] of said) {
            const last = Math.max(...pressed.filter((p) => p < at));
            assert.ok(at - last >= 300, `"${words}" came ${Math.round(at - last)} ms after a press`);
          }
          const gaps = pressed.slice(1).map((p, i) => p - pressed[i]);
          if (Math.max(...gaps) < 250) assert.equal(said.length, 1, `presses ${gaps.map(Math.round)} ms apart`);
          assert.equal(await focused(), 'copy');

          // "1" ends it; the focus is on もう一度はじめる, and Enter there starts again.
          await tab.keyboard.press('1');
          await until('the end', async () => ({ ok: await tab.evaluate(() => !document.getElementById('ended').hidden),
            value: 'no end line' }));
          assert.equal(await focused(), 'again');
          assert.deepEqual(await tab.errors(), []);
          await tab.evaluate(() => { window.sameLoad = true; });
          await tab.keyboard.press('Enter');
          await until('the page to load again', async () => ({
            ok: await tab.evaluate(() => !window.sameLoad && !!window.__probe).catch(() => false),
            value: 'the same page' }), 10000);
          await expectCanvas(tab, base.palette, base.settled(1), 'the start screen again');
          assert.equal(await focused(), 'screen');
          await tab.close();
        });
    }

    if (says) {
      test('a whole lesson, what the screen says held against the program\'s texts at each moment; axe-core finds ' +
        'nothing serious', { timeout: 180000 }, async () => {
          const site = await serveSays();
          try {
            const tab = await engine.open(`${site.url}?voices=ja`);
            await walkSays(tab, name);
            assert.deepEqual(await tab.errors(), []);
            await tab.close();
          } finally {
            await site.close();
          }
        });
    }

    // The title, the key line and the controls: each character the lesson's
    // glyph at the text's size, on whole device pixels, in the text's colour
    // and the background only.
    for (const viewport of texts) {
      test(`at ${viewport.width} x ${viewport.height}, ${viewport.ratio ?? 1} device pixels: the title and the key ` +
        'line are the lesson\'s glyphs in two colours', async () => {
          const tab = await engine.open(server.url, viewport);
          await tab.waitForSelector('#keys');
          await tab.evaluate(() => document.fonts.ready.then(() => undefined));
          const faults = [];
          for (const selector of ['h1', '#keys', '#tools']) {
            const boxes = await characterBoxes(tab, selector);
            assert.ok(boxes.length >= 8, `${selector}: hardly any text`);
            const shot = await tab.screenshot();
            const lesson = await glyphs(`${boxes.map((b) => b.c).join('')}?`);
            const colours = new Map();
            for (const b of boxes) {
              for (let y = b.y0; y < b.y1; ++y) {
                for (let x = b.x0; x < b.x1; ++x) {
                  const p = 4 * (y * shot.width + x);
                  const c = (shot.data[p] << 16) | (shot.data[p + 1] << 8) | shot.data[p + 2];
                  colours.set(c, (colours.get(c) || 0) + 1);
                }
              }
              const dot = b.size / 16;
              const own = lesson.get(b.c);
              // The lesson shows "?" for what it cannot hold (the page's dash).
              if (b.c !== '?' && own.join() === lesson.get('?').join()) continue;
              const want = trimmed(own.flatMap((r) => Array(dot).fill([...r].map((d) => d.repeat(dot)).join(''))));
              const cut = inked(shot, b);
              if (cut !== want) faults.push(`${selector}: "${b.c}" is not the lesson's glyph:\n${cut}`);
            }
            const shown = [...colours.keys()];
            if (shown.length !== 2 || !shown.includes(rgb(boxes[0].colour))) {
              const most = [...colours].sort((a, b) => b[1] - a[1]).slice(0, 6);
              faults.push(`${selector}: ${shown.length} colours (${most.map(([c, n]) =>
                `${c.toString(16).padStart(6, '0')} x ${n}`).join(', ')}), not its own and the background`);
            }
          }
          assert.deepEqual(faults, []);
          await tab.close();
        });
    }
  });
}
