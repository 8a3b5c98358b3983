// The whole lesson as a pupil with a screen reader does it: Orca in its
// default mode over Chromium and Firefox, each key typed on the X
// keyboard, and what the pupil hears taken from the voice Orca speaks
// with. Each step waits for what it should bring (the next utterance, the
// clipboard) and goes on if it never comes, so that the record holds the
// whole walk; the test fails at the end with every step that went wrong.
// With LESSON_ORCA_LOG set to a folder, each browser's walk is written
// there as BROWSER.json.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { serve } from './server.mjs';
import { plain, startDesk } from './screen_reader.mjs';
import { referenceTexts } from './says_walk.mjs';

const ENDED = '学習を終了しました。';
const PICTURE = '学習の画面';
const COPY = '表をコピー';
const GRAPH = 'あなたのグラフ';
const COPIED = /表をコピーしました/;
const READOUT = /時間\s*([0-9.]+)\S*\s*面積\s*([0-9.]+)/g;
// Orca says the name of each key it is given; that echo is not the page's.
const ECHOES = new Set(['tab', 'return', 'enter', 'a', '1', 'shift', 'lefttab', 'shifttab', 'タブ', 'エンター']);
const isEcho = (u) => ECHOES.has(plain(u.text).toLowerCase());

// The graph's name says its points one after another, with no space between.
const POINT = /時間\s*([0-9.]+)\s*秒\S*?面積\s*([0-9.]+)/g;
const pointsIn = (text) => [...text.normalize('NFKC').matchAll(POINT)].map((m) => `${m[1]} ${m[2]}`);
const readoutsIn = (texts) => texts.flatMap((t) => [...t.normalize('NFKC').matchAll(READOUT)]
  .map((m) => `${m[1]} ${m[2]}`));

async function walk(name, url, says) {
  const desk = await startDesk();
  const problems = [];
  const moments = [];
  const focus = [];
  let table = '';
  const began = Date.now();
  let all = [];
  try {
    const spoken = async (after) => (await desk.heard()).filter((u) => u.begin >= after && u.end !== null);
    // What `test` finds in what was heard since `after`, or null after `timeout` ms.
    const until = async (after, test, timeout) => {
      for (const stop = Date.now() + timeout; ; await new Promise((r) => setTimeout(r, 50))) {
        const got = await test(await spoken(after));
        if (got) return got;
        if (Date.now() > stop) return null;
      }
    };
    // The same, and a problem if it never holds.
    const expect = async (what, after, test, timeout) => {
      const got = await until(after, test, timeout);
      if (!got) problems.push(`${what} (waited ${timeout} ms)`);
      return got;
    };
    const hears = (text) => async (us) => plain(us.map((u) => u.text).join('')).includes(plain(text));
    const moment = (what, at) => moments.push({ what, at });
    let at = Date.now();
    moment('the page opens', at);
    await desk.open(name, url);
    await expect('the start text is heard', at, hears(says.start), 60000);

    at = await desk.key(['Return']);
    moment('Enter starts the motion', at);
    const motion = at;
    for (let n = 1; n <= 3; ++n) {
      at = await desk.key(['a']);
      moment(`"a" (readout ${n})`, at);
      await expect(`readout ${n} is heard`, at, (us) => readoutsIn(us.map((u) => u.text)).length >= 1, 8000);
    }
    at = await desk.key(['a', 'a', 'a'], { delay: 150 });
    moment('"a" three times, 150 ms apart', at);
    await expect('the three quick readouts are heard', at,
      (us) => readoutsIn(us.map((u) => u.text)).length >= 3, 8000);
    await expect('the closing texts are heard', motion, hears(says.closing), 60000);
    const closing = Date.now();

    // Tab through the page to 表をコピー, by the words Orca says at each focus.
    // Orca says nothing when the focus leaves the picture (to it the picture
    // is a document of its own), so a press without words is kept as "" and
    // the walk goes on; two in a row end it.
    const tabs = async (name, label, done) => {
      let quiet = 0;
      for (let n = 1; n <= 12; ++n) {
        const pressed = await desk.key([name]);
        moment(label, pressed);
        const said = await until(pressed, (us) => us.find((u) => !isEcho(u)), 5000);
        const words = said?.text ?? '';
        focus.push(words);
        quiet = words ? 0 : quiet + 1;
        if (done(words, n) || quiet === 2) return { words, n };
      }
      return { words: focus.at(-1), n: 12 };
    };
    const forth = await tabs('Tab', 'Tab', (words) => words.includes(COPY));
    if (!forth.words.includes(COPY)) problems.push(`${COPY} is not reached by Tab`);
    at = await desk.key(['Return']);
    moment(`Enter on ${COPY}`, at);
    const copied = at;
    table = await expect('the table is on the clipboard', at, async () => {
      const text = await desk.clipboard();
      return text.includes('\t') ? text : null;
    }, 8000) ?? '';
    await expect('the copy\'s message is heard', at, (us) => us.some((u) => COPIED.test(u.text)), 8000);
    // Then the pupil listens until Orca has nothing more to say, as one does before the next key.
    await until(at, () => desk.quiet(1500), 10000);

    // Away from 表をコピー and back: its message is not heard again with it.
    for (const name of ['shift+Tab', 'Tab']) {
      const pressed = await desk.key([name]);
      moment(`${name === 'Tab' ? 'Tab' : 'Shift+Tab'} (away from ${COPY} and back)`, pressed);
      focus.push((await until(pressed, (us) => us.find((u) => !isEcho(u)), 5000))?.text ?? '');
    }
    if (!focus.at(-1).includes(COPY)) problems.push(`Shift+Tab, Tab does not come back to ${COPY}`);

    // On to the graph, now that Q has stopped: its points are heard, the
    // table's readouts in order; then back to 表をコピー by as many presses.
    const rows = table.normalize('NFKC').trim().split('\n').slice(1).map((r) => r.split('\t').join(' '));
    let onGraph = 0;
    for (let n = 1; n <= 4 && !onGraph; ++n) {
      const pressed = await desk.key(['Tab']);
      moment('Tab (to the graph)', pressed);
      // What the focus brings, begun: the graph's name is long to say.
      let said = null;
      for (const stop = Date.now() + 5000; !said && Date.now() < stop; await new Promise((r) => setTimeout(r, 50))) {
        said = (await desk.heard()).find((u) => u.begin >= pressed && !isEcho(u)) ?? null;
      }
      focus.push(said?.text ?? '');
      if (said && plain(said.text).includes(plain(GRAPH))) {
        onGraph = n;
        const points = await expect('the graph\'s points are heard', pressed, (us) => {
          const heard = us.filter((u) => !isEcho(u)).map((u) => u.text).join('');
          const got = pointsIn(heard);
          return got.length >= rows.length && plain(heard).includes(plain(`点が${rows.length}つ`)) ? got : null;
        }, 40000);
        if (points && JSON.stringify(points.slice(0, rows.length)) !== JSON.stringify(rows)) {
          problems.push(`the graph's points heard (${points.join(', ')}) are not the table's (${rows.join(', ')})`);
        }
        await until(pressed, () => desk.quiet(1500), 20000);
      } else {
        await until(pressed, () => desk.quiet(1000), 10000);
      }
    }
    if (!onGraph) problems.push('the graph is not reached by Tab after 表をコピー');
    for (let n = 0; n < onGraph; ++n) {
      const pressed = await desk.key(['shift+Tab']);
      moment('Shift+Tab (back from the graph)', pressed);
      focus.push((await until(pressed, (us) => us.find((u) => !isEcho(u)), 5000))?.text ?? '');
    }
    if (onGraph && !focus.at(-1).includes(COPY)) problems.push(`Shift+Tab from the graph does not come back to ${COPY}`);

    // Back to the picture by as many presses, and a key there.
    const back = await tabs('shift+Tab', 'Shift+Tab', (words, n) => n === forth.n);
    if (back.n !== forth.n || (back.words && !back.words.includes(PICTURE))) {
      problems.push(`Shift+Tab ${forth.n} times does not come back to the picture`);
    }
    const prompting = await desk.key(['Return']);
    moment('Enter on the picture', prompting);
    await expect('the prompt is heard', prompting, hears(says.prompt), 10000);
    const early = (await spoken(closing)).filter((u) => u.begin < prompting).map((u) => u.text).join('');
    if (plain(early).includes(plain(says.prompt))) problems.push('the prompt was heard before a key on the picture');

    at = await desk.key(['1']);
    moment('"1"', at);
    await expect(`${ENDED} is heard`, at, hears(ENDED), 10000);

    // 表をコピー again, after its message has gone: it is not heard with the control.
    await tabs('Tab', 'Tab after the end', (words) => words.includes(COPY));
    // Begun counts, cut off or not: a pupil hears a repeat start.
    const times = (await desk.heard()).filter((u) => u.begin >= copied && COPIED.test(u.text)).length;
    if (times !== 1) problems.push(`the copy's message was heard ${times} times`);

    // Every readout heard once, in order: the rows of the copied table.
    const readouts = readoutsIn((await spoken(motion)).filter((u) => u.begin < closing).map((u) => u.text));
    if (rows.length !== 6) problems.push(`the copied table has ${rows.length} readouts, not 6`);
    if (JSON.stringify(readouts) !== JSON.stringify(rows)) {
      problems.push(`the readouts heard (${readouts.join(', ')}) are not the table's (${rows.join(', ')})`);
    }
  } finally {
    all = await desk.heard().catch(() => []);
    await desk.stop();
  }
  const report = {
    browser: name,
    seconds: Math.round((Date.now() - began) / 1000),
    focus,
    table,
    problems,
    moments: moments.map((m, i) => ({
      what: m.what,
      heard: all.filter((u) => u.begin >= m.at && (i + 1 === moments.length || u.begin < moments[i + 1].at))
        .map((u) => (u.end === null ? `${u.text} [cut off]` : u.text)),
    })),
  };
  if (process.env.LESSON_ORCA_LOG) {
    await mkdir(process.env.LESSON_ORCA_LOG, { recursive: true });
    await writeFile(path.join(process.env.LESSON_ORCA_LOG, `${name}.json`), `${JSON.stringify(report, null, 1)}\n`);
  }
  return report;
}

// The page's announcements at the start, the closing texts and the quit prompt.
async function lessonSays() {
  const texts = await referenceTexts(['--waits', '\r\r1']);
  const settled = (n) => texts.find((r) => r.at === 'settled' && r.waits === n).say;
  return { start: settled(1), closing: settled(2), prompt: settled(3) };
}

for (const name of ['chromium', 'firefox']) {
  test(`a pupil with Orca in its default mode does the whole lesson in ${name}`, { timeout: 600000 }, async () => {
    const says = await lessonSays();
    const server = await serve();
    try {
      const report = await walk(name, server.url, says);
      const told = report.moments.map((m) => `  ${m.what}: ${m.heard.join(' | ')}`).join('\n');
      assert.deepEqual(report.problems, [], `what Orca said:\n${told}\nthe focus: ${report.focus.join(' > ')}`);
    } finally {
      await server.close();
    }
  });
}
