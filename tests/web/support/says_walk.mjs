// A whole lesson on the page, in any of the three engines (a tab of
// engine_drivers.mjs), with what the screen says held against what the program
// says it says (web_reference --texts) at each moment: the lines beside
// the picture (in Chromium as its accessibility tree has them, elsewhere
// as the page's texts), the status line and every announcement in order,
// 読み上げ on through the recorded speech, 表をコピー after the readouts,
// axe-core with no serious or critical violation, and the picture in one
// place throughout. With LESSON_SAYS_LOG set to a folder, each engine's
// moments are written there as ENGINE.json.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { typing, walkLesson } from './lesson_walk.mjs';
import { paths } from './paths.mjs';
import { pageProbe } from './probe.mjs';
import { reference } from './reference.mjs';
import { listItems, saysProbe, speechCalls } from './says_probe.mjs';
import { serve } from './server.mjs';
import { indexWith, output, until } from './shared.mjs';

const require = createRequire(import.meta.url);

// The site with the recorded texts and speech and the page's probe (probe.mjs) in
// front of the page's scripts, and axe-core beside it.
export async function serveSays() {
  const index = await indexWith(paths.site, [saysProbe, pageProbe]);
  const axe = await readFile(require.resolve('axe-core/axe.min.js'));
  return serve({ replace: { '/index.html': index, '/axe.min.js': axe } });
}

// web_reference --texts with `args`: its records, one per line.
export async function referenceTexts(args) {
  const out = (await output(paths.reference, ['--texts', ...args])).toString();
  return out.trim().split('\n').map((line) => JSON.parse(line));
}

// axe-core's violations of the page as it is now: rule, impact and where.
export async function axeViolations(tab) {
  await tab.evaluate(() => new Promise((resolve, reject) => {
    if (window.axe) return resolve();
    const script = document.createElement('script');
    script.src = '/axe.min.js';
    script.onload = () => resolve();
    script.onerror = () => reject(new Error('axe.min.js did not load'));
    document.head.append(script);
  }));
  return tab.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }).then((r) =>
    r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')) }))));
}

// The canvas and the lines beside it at one instant, and the status line.
function look(tab, palette) {
  return tab.evaluate(async (p) => {
    const indices = window.__probe.indices(p);
    const lines = [...document.querySelectorAll('#texts li')].map((li) => li.textContent);
    const r = document.getElementById('screen').getBoundingClientRect();
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', indices));
    return {
      hash: [...digest].map((b) => b.toString(16).padStart(2, '0')).join(''),
      lines,
      canvas: [r.x + window.scrollX, r.y + window.scrollY, r.width, r.height],
    };
  }, palette);
}

const isReadout = (say) => /^時間 \S+ 面積 \S+$/.test(say);
const ENDED = '学習を終了しました。';

// The table of a screen's lines as 表をコピー copies it.
function tableOf(lines) {
  const time = lines.find((l) => l[0] === '時間');
  const area = lines.find((l) => l[0] === '面積');
  return time.map((t, i) => `${t}\t${area[i]}\n`).join('');
}

// The clipboard as the engine lets a test read it: Chromium's, with its
// permission; elsewhere what the page gave the clipboard's own call.
async function clipboardOf(tab) {
  if (tab.context?.grantPermissions) {
    await tab.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    return { from: 'the clipboard', text: await tab.evaluate(() => navigator.clipboard.readText()) };
  }
  const { copied } = await tab.evaluate(() => window.__says.read());
  return { from: 'the page\'s writeText', text: copied.at(-1) };
}

// Walks `tab` (opened at the site of serveSays(), ?voices=ja) through a
// lesson: the start screen, three readouts, the closing texts, the quit
// prompt, "9", the start screen again, and "1" in the second motion.
export async function walkSays(tab, engine) {
  const report = { engine, moments: [] };
  const base = await reference(['--waits', '\r\r9\r']);
  const states = [];
  let motions = 0;
  const moment = async (what) => {
    const seen = await look(tab, base.palette);
    const state = { what, ...seen, motion: what === 'the motion' ? ++motions : motions };
    if (what === 'the start screen') {
      // No readouts yet; then 読み上げ on, to hear the rest.
      await tab.click('#copy');
      state.note = await until('the note', () => tab.evaluate(() => document.getElementById('note').textContent),
        { done: (v) => v === 'まだ数値がありません。' });
      await tab.click('#speech');
      assert.equal(await tab.evaluate(() => document.getElementById('speech').getAttribute('aria-pressed')), 'true');
    }
    if (what === 'the motion' && motions === 1) {
      await tab.click('#copy');
      state.note = await until('the note', () => tab.evaluate(() => document.getElementById('note').textContent),
        { done: (v) => v.startsWith('表をコピーしました') });
      state.clipboard = await clipboardOf(tab);
    }
    // A new announcement clears the status line at its frame and shows a moment later.
    state.status = await until('the status line', () => tab.evaluate(() => document.getElementById('say').textContent));
    if (typeof tab.page?.getByRole === 'function') {
      state.region = await tab.page.getByRole('region', { name: '画面の文字' }).ariaSnapshot();
      state.tree = await tab.page.locator('body').ariaSnapshot();
    } else {
      state.tree = await tab.evaluate(() => {
        const region = document.querySelector('section[aria-label]');
        const canvas = document.getElementById('screen');
        return [`${canvas.getAttribute('role')} "${canvas.getAttribute('aria-label')}"`,
          `region "${region.getAttribute('aria-label')}"`,
          ...[...region.querySelectorAll('li')].map((li) => `  listitem: ${li.textContent}`),
          `live: ${document.getElementById('say').textContent}`,
          ...[...document.querySelectorAll('button')].filter((b) => b.checkVisibility({ visibilityProperty: true }))
            .map((b) => `button "${b.textContent}"${b.hasAttribute('aria-pressed')
              ? ` pressed=${b.getAttribute('aria-pressed')}` : ''}`),
          `note: ${document.getElementById('note').textContent}`].join('\n');
      });
    }
    state.axe = await axeViolations(tab);
    states.push(state);
  };

  const run = await walkLesson(tab, { waits: '\r\r9\r', press: typing(tab), readouts: 3, stop: '1', moment });
  const texts = await referenceTexts(run.args);
  assert.equal(texts.length, run.records.length, 'the texts and the frames of the same run differ in count');

  // The record of each moment: the wait's settled screen, or in a motion
  // (and at its end) the frame of that motion the canvas showed.
  const settled = { 'the start screen': 1, 'the closing texts': 2, 'the quit prompt': 3, 'the start screen again': 4 };
  const motionWait = [0, 1, 4];
  const said = await tab.evaluate(() => window.__says.read());
  const announced = [];
  for (const state of states) {
    let at;
    if (state.what in settled) {
      at = run.records.findIndex((r) => r.kind === 'settled' && r.wait === settled[state.what]);
    } else {
      const wait = motionWait[state.motion];
      at = run.records.findLastIndex((r) => r.kind === 'frame' && r.wait === wait && r.hash === state.hash);
    }
    assert.ok(at >= 0, `${state.what}: the canvas shows no frame of the run`);
    const record = texts[at];
    assert.deepEqual([record.at, record.waits], [run.records[at].kind === 'settled' ? 'settled' : 'frame',
      run.records[at].wait], `${state.what}: the texts' record is not the frame's`);
    const lines = record.lines.map((l) => l.join(' '));
    const says = texts.slice(0, at + 1).filter((r) => r.at === 'frame' && r.say).map((r) => r.say);
    if (state.what === 'the end') says.push(ENDED);
    const tree = state.region ? listItems(state.region) : state.lines;
    assert.deepEqual(state.lines, lines, `${state.what}: the lines beside the picture`);
    assert.deepEqual(tree, lines, `${state.what}: the lines in the accessibility tree`);
    assert.equal(state.status, says.at(-1), `${state.what}: the status line`);
    if (state.clipboard) assert.equal(state.clipboard.text, tableOf(record.lines), `${state.what}: the copied table`);
    const serious = state.axe.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    assert.deepEqual(serious, [], `${state.what}: axe-core's serious and critical violations`);
    assert.deepEqual(state.canvas, states[0].canvas, `${state.what}: the picture moved`);
    announced.splice(0, announced.length, ...says);
    report.moments.push({ what: state.what, lines: record.lines, status: state.status, note: state.note,
      tree: state.tree, axe: state.axe, clipboard: state.clipboard });
  }

  // Every announcement once, in order, each within half a second of its
  // frame; a readout, which waits for the keys to be still 300 ms, within
  // 800 ms.
  const asked = said.texts.map((t) => ({ at: t.at, say: JSON.parse(t.json).say })).filter((t) => t.say);
  // Each announcement in its pieces, a readout marked by the program as the page would tell it by its words.
  for (const { json } of said.texts) {
    const { say, heard } = JSON.parse(json);
    assert.equal(heard.map((h) => h.words).join(' '), say, 'the pieces heard make the announcement');
    for (const h of heard) assert.equal(h.readout, isReadout(h.words), `"${h.words}": a readout or not`);
  }
  assert.deepEqual(said.said.map((s) => s.text), [...asked.map((t) => t.say), ENDED]);
  assert.deepEqual(asked.map((t) => t.say), announced.slice(0, -1), 'the program\'s announcements to the page');
  for (const [i, t] of asked.entries()) {
    const late = said.said[i].at - t.at;
    assert.ok(late < (isReadout(t.say) ? 800 : 500), `"${t.say}" came ${Math.round(late)} ms after its frame`);
  }

  // The speech: from the press of 読み上げ on (the start screen's words
  // again), each announcement in order; what it cut short never a
  // readout; nothing left to say once the end's words are said.
  await until('the speech to end', async () => (await tab.evaluate(() => window.__says.read())).speech,
    { done: (speech) => speech.every((c) => c.call !== 'speak' || c.state === 'ended' || c.state === 'cancelled') });
  const { speech } = await tab.evaluate(() => window.__says.read());
  const spoken = speech.filter((c) => c.call === 'speak');
  assert.deepEqual(spoken.map((c) => c.text), announced, 'the words spoken');
  for (const c of spoken) assert.deepEqual([c.lang, c.voice], ['ja-JP', '日本語'], `"${c.text}": its voice`);
  assert.deepEqual(spoken.filter((c) => c.state === 'cancelled' && isReadout(c.text)), [], 'readouts cut short');
  report.announcements = said.said.map((s) => s.text);
  report.speech = speechCalls(speech);
  report.cutShort = spoken.filter((c) => c.state === 'cancelled').map((c) => c.text);
  if (process.env.LESSON_SAYS_LOG) {
    await mkdir(process.env.LESSON_SAYS_LOG, { recursive: true });
    await writeFile(path.join(process.env.LESSON_SAYS_LOG, `${engine}.json`), JSON.stringify(report, null, 2));
  }
  return report;
}
