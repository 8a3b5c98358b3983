// What the screen says, as text, on the page in Chromium: the lines in
// the accessibility tree beside the picture, each announcement in the
// status line, and 読み上げ through a recorded speech synthesis. Here the
// page runs with no program and the test calls Module.lessonText as the
// program does; says_walk.mjs holds a whole lesson against the program's
// own texts.
import assert from 'node:assert/strict';
import { cp, mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { launch } from './support/browser.mjs';
import { paths } from './support/paths.mjs';
import { listItems, noProgram, openSays, speechCalls } from './support/says_probe.mjs';
import { serve } from './support/server.mjs';

const START = 'エンターキーを押してください。点Ｑが移動します。';
const startLines = [['時間'], ['面積'], ['Ａ'], ['Ｂ'], ['Ｑ', 'Ｘ'], [START],
  ['このとき，△ＡＢＱの面積はどうなるでしょう。'], ['また，Ａのキーを押すと数値が表示されます。']];
const readoutLines = (n) => [
  ['時間', ...Array.from({ length: n }, (_, i) => (0.1 * (i + 1)).toFixed(1))],
  ['面積', ...Array.from({ length: n }, (_, i) => (i + 1).toFixed(1))],
  ...startLines.slice(2)];
const readout = (n) => `時間 ${(0.1 * n).toFixed(1)} 面積 ${n.toFixed(1)}`;
const CLOSING = '２０秒 ２００平方センチメートル エンターキーを押してください。';
const PROMPT = '終了しますか。（Ｙ＝１，Ｎ＝９）';
const ENDED = '学習を終了しました。';

let server;
let browser;
let folder;
before(async () => {
  server = await serve({ replace: noProgram });
  browser = await launch();
  // The site in a folder of its own, with no program either.
  folder = await mkdtemp(path.join(os.tmpdir(), 'says-'));
  await cp(paths.site, folder, { recursive: true });
  await writeFile(path.join(folder, 'lesson.js'), noProgram['/lesson.js']);
});
after(async () => {
  await browser?.close();
  await server?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
});

const open = ({ query = '', context = null, url = server.url } = {}) => openSays(context ?? browser, url, query);

// The program's call for a frame that shows `lines` and says `say`: words,
// or a piece the program marks, as taken() does a readout.
const show = (page, lines, say = '') => {
  const heard = !say ? [] : typeof say === 'string' ? [{ words: say, readout: false }] : [say];
  const text = { lines, say: heard.map((h) => h.words).join(' '), heard };
  return page.evaluate((json) => Module.lessonText(json), JSON.stringify(text));
};
const taken = (n) => ({ words: readout(n), readout: true });
const said = (page) => page.locator('#say').textContent();
const record = (page) => page.evaluate(() => window.__says.read());

// The lines as the accessibility tree has them, beside the picture.
async function treeLines(page) {
  const snapshot = await page.locator('body').ariaSnapshot();
  assert.match(snapshot, /- application "学習の画面"/, 'the picture is no application with its name');
  const region = await page.getByRole('region', { name: '画面の文字' }).ariaSnapshot();
  return listItems(region);
}

describe('the lines and the announcements', () => {
  // Screens one after the other: the lines the tree must then read, top
  // to bottom, and what the status line must say.
  const screens = [
    ['the start screen', startLines, START, startLines.map((l) => l.join(' ')), START],
    ['two readouts', readoutLines(2), taken(2), readoutLines(2).map((l) => l.join(' ')), readout(2)],
    ['a frame that says nothing new', readoutLines(2), '', readoutLines(2).map((l) => l.join(' ')), readout(2)],
    ['the quit prompt', [...readoutLines(2), [PROMPT]], PROMPT, [...readoutLines(2), [PROMPT]].map((l) => l.join(' ')),
      PROMPT],
    ['a cleared screen', [], '', ['画面に文字はありません。'], PROMPT],
    ['the start screen again', startLines, START, startLines.map((l) => l.join(' ')), START],
  ];

  test('follow the frames: the tree reads the lines in order, the status line each announcement', async () => {
    const { page, errors, close } = await open();
    for (const [what, lines, say, tree, status] of screens) {
      await show(page, lines, say);
      await page.waitForFunction((s) => document.getElementById('say').textContent === s, status, { timeout: 500 })
        .catch(() => {});
      assert.deepEqual(await treeLines(page), tree, `${what}: the tree`);
      assert.equal(await said(page), status, `${what}: the status line`);
    }
    // Each announcement shown once, in order, within half a second of its frame.
    const { texts, said: shown } = await record(page);
    const asked = texts.map((t) => ({ at: t.at, say: JSON.parse(t.json).say })).filter((t) => t.say);
    assert.deepEqual(shown.map((s) => s.text), asked.map((t) => t.say));
    for (const [i, s] of shown.entries()) {
      assert.ok(s.at - asked[i].at < 500, `"${s.text}" came ${Math.round(s.at - asked[i].at)} ms after its frame`);
    }
    assert.deepEqual(errors, []);
    await close();
  });

  test('the same announcement twice is announced twice', async () => {
    const { page, close } = await open();
    await show(page, readoutLines(1), taken(1));
    await page.waitForFunction(() => window.__says.said.length === 1);
    await show(page, readoutLines(1), taken(1));
    await page.waitForFunction(() => window.__says.said.length === 2, null, { timeout: 2000 });
    assert.deepEqual((await record(page)).said.map((s) => s.text), [readout(1), readout(1)]);
    await close();
  });

  test('words the page cannot read change nothing and break nothing', async () => {
    const { page, errors, close } = await open();
    await show(page, startLines, START);
    await page.waitForFunction((s) => document.getElementById('say').textContent === s, START);
    for (const bad of ['', 'not json', '{"say":"x"}', 'null', '{"lines":"x"}']) {
      await page.evaluate((j) => Module.lessonText(j), bad);
    }
    await page.waitForTimeout(200);
    assert.deepEqual(await treeLines(page), startLines.map((l) => l.join(' ')));
    assert.equal(await said(page), START);
    assert.deepEqual(errors, []);
    await close();
  });
});

describe('読み上げ', () => {
  const button = (page) => page.locator('#speech');
  const pressed = (page) => button(page).getAttribute('aria-pressed');
  const note = (page) => page.locator('#note').textContent();
  const speech = async (page) => (await record(page)).speech;
  // Waits until the recorded speech has `n` calls.
  const calls = (page, n) => page.waitForFunction((k) => window.__says.speech.length >= k, n, { timeout: 3000 });

  // The browser's speech, and what the control then does at a press on
  // the start screen: on or not, what it says, and what it speaks.
  const browsers = [
    ['a Japanese voice', 'voices=ja', 'true', '', [`speak ${START}`]],
    ['a Japanese voice loaded after the page', 'voices=late', 'true', '', [`speak ${START}`]],
    ['voices, none Japanese', 'voices=none', 'false', '日本語の声がないので、読み上げはできません。', []],
    ['no speech synthesis', 'voices=absent', 'false', 'このブラウザーでは読み上げはできません。', []],
  ];
  for (const [name, query, on, words, spoken] of browsers) {
    test(`with ${name}`, async () => {
      const { page, errors, close } = await open({ query });
      await show(page, startLines, START);
      assert.equal(await page.getByRole('button', { name: '読み上げ' }).count(), 1);
      await button(page).click();
      await page.waitForFunction(([o, w]) => document.getElementById('speech').getAttribute('aria-pressed') === o &&
        document.getElementById('note').textContent === w, [on, words], { timeout: 3000 }).catch(() => {});
      assert.equal(await pressed(page), on);
      assert.equal(await note(page), words);
      if (spoken.length) await calls(page, spoken.length);
      const got = await speech(page);
      assert.deepEqual(speechCalls(got), spoken);
      for (const c of got) assert.deepEqual([c.lang, c.voice], ['ja-JP', '日本語']);
      assert.deepEqual(errors, []);
      await close();
    });
  }

  // Held utterances: what is said while the one before is still being said.
  test('a readout waits for the readout before it; other words are cut short by the next', async () => {
    const { page, errors, close } = await open({ query: 'hold' });
    await show(page, startLines, START);
    await button(page).click();
    await calls(page, 1);
    const steps = [
      // [what comes, finish the utterance being said first, the calls after it]
      [() => show(page, readoutLines(1), taken(1)), false, ['cancel', `speak ${readout(1)}`]],
      [() => show(page, readoutLines(2), taken(2)), false, []],
      [() => show(page, readoutLines(2), CLOSING), false, []],
      [() => show(page, [...readoutLines(2), [PROMPT]], PROMPT), true, [`speak ${readout(2)}`]],
      [() => page.evaluate(() => window.__says.finish()), false, [`speak ${PROMPT}`]],
      [() => page.evaluate(() => Module.lessonEnded()), false, ['cancel', `speak ${ENDED}`]],
    ];
    let seen = 1;
    for (const [i, [act, finish, want]] of steps.entries()) {
      if (finish) await page.evaluate(() => window.__says.finish());
      await act();
      await page.waitForTimeout(100);
      const got = speechCalls(await speech(page));
      assert.deepEqual(got.slice(seen), want, `step ${i + 1}`);
      seen = got.length;
    }
    await page.evaluate(() => window.__says.finish());
    const states = (await speech(page)).filter((c) => c.call === 'speak').map((c) => [c.text, c.state]);
    assert.deepEqual(states, [[START, 'cancelled'], [readout(1), 'ended'], [readout(2), 'ended'],
      [PROMPT, 'cancelled'], [ENDED, 'ended']]);
    assert.deepEqual(errors, []);
    await close();
  });

  test('off again: what is being said stops, and nothing more is said', async () => {
    const { page, close } = await open({ query: 'hold' });
    await show(page, startLines, START);
    await button(page).click();
    await calls(page, 1);
    await button(page).click();
    assert.equal(await pressed(page), 'false');
    await show(page, readoutLines(1), taken(1));
    await page.waitForTimeout(200);
    assert.deepEqual(speechCalls(await speech(page)), [`speak ${START}`, 'cancel']);
    await close();
  });

  // On is kept on this device: a new visit starts with it on, speaks the
  // start screen, and a press (an iPad speaks only after one) gives it an
  // empty utterance. Blocked storage keeps nothing and breaks nothing.
  const visits = [
    ['served', () => server.url, '', 'true'],
    ['from its folder', () => pathToFileURL(path.join(folder, 'index.html')).href, '', 'true'],
    ['with storage blocked', () => server.url, 'storage=blocked', 'false'],
  ];
  for (const [name, url, query, kept] of visits) {
    test(`kept on this device, ${name}`, async () => {
      const context = await browser.newContext();
      try {
        const first = await open({ context, url: url(), query });
        await show(first.page, startLines, START);
        await button(first.page).click();
        assert.equal(await pressed(first.page), 'true');
        assert.deepEqual(first.errors, []);
        await first.close();

        const again = await open({ context, url: url(), query });
        await again.page.waitForTimeout(300);
        assert.equal(await pressed(again.page), kept);
        if (kept === 'true') {
          await show(again.page, startLines, START);
          await calls(again.page, 1);
          await again.page.keyboard.press('x');
          await again.page.keyboard.press('y');
          const got = speechCalls(await speech(again.page));
          assert.deepEqual(got.slice(0, 1), [`speak ${START}`]);
          assert.ok(!got.slice(1).some((c) => c.startsWith('speak ') && c !== 'speak '),
            `${got}: more than the empty utterance for the press`);
        }
        assert.deepEqual(again.errors, []);
        await again.close();
      } finally {
        await context.close();
      }
    });
  }
});
