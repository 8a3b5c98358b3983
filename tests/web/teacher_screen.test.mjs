// The teacher's screen in Chromium, served by the classroom server in a
// network of the test's own, with a class sent to it as the pupils' pages
// send theirs: what it shows, how large at a projector's sizes, what each
// control does, and that it fills again from a server started afresh.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launch } from './support/browser.mjs';
import { inClassroomNetwork, scratch, screenPoints, startServer, teacherFetch } from './support/classroom.mjs';
import { until } from './support/shared.mjs';

const axePath = path.join(path.dirname(new URL(import.meta.url).pathname), 'node_modules/axe-core/axe.min.js');

// A small class: seats typed by some, not by others; runs of 3 to 10
// readouts, one device on its second run.
function classOf(size) {
  const pupils = [];
  for (let i = 0; i < size; i++) {
    const device = `screen-test-device-${String(i).padStart(3, '0')}`;
    const seat = i % 4 === 3 ? null : String(i + 1);
    const count = 3 + (i * 7) % 8;
    const steps = Array.from({ length: count }, (_, k) => 5 + k * 17 + (i % 5));
    pupils.push({ device, seat, run: `run-${device}`, readouts: steps.map((step, k) => ({
      column: k + 1, time: step / 10, area: step })) });
  }
  return pupils;
}

async function send(base, pupil, readouts = pupil.readouts, ended = false) {
  const response = await fetch(new URL('/class/readouts', base), {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ device: pupil.device, seat: pupil.seat, run: pupil.run, readouts, ended }) });
  const body = await response.text();
  assert.equal(response.status, 200, body);
  return JSON.parse(body);
}

const figure = (v) => v.toFixed(1);
const name = (pupil, number) => (pupil.seat ? `出席番号 ${pupil.seat}` : `端末 ${number}`);
const pointsOf = (pupils, numbers) => pupils.flatMap((p) => p.readouts.map((r) =>
  `${name(p, numbers.get(p.device))}|1|${r.column}|${figure(r.time)}|${figure(r.area)}`)).sort();

if (await inClassroomNetwork()) {
  const room = await scratch();
  const db = path.join(room.folder, 'classes.sqlite3');
  let server = await startServer({ db });
  const browser = await launch();
  const pupils = classOf(30);
  const numbers = new Map();
  after(async () => {
    await browser.close();
    await server.kill();
    await room.remove();
  });

  before(async () => {
    for (const pupil of pupils) numbers.set(pupil.device, (await send(server.base, pupil)).number);
  });

  async function teacherPage(viewport = { width: 1024, height: 768 }, options = {}) {
    const context = await browser.newContext({ viewport, acceptDownloads: true, ...options });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(server.teacher);
    await until('the whole class on the screen', () => screenPoints(page),
      { timeout: 20000, done: (points) => points.length >= pupils.flatMap((p) => p.readouts).length });
    return { page, errors, close: () => context.close() };
  }

  test('shows the count, each device under its seat or number, its table as the lesson lays it out, and every point once', async () => {
    const { page, errors, close } = await teacherPage();
    try {
      assert.equal(await page.textContent('#count'), `端末 ${pupils.length} 台`);
      assert.deepEqual((await screenPoints(page)).sort(), pointsOf(pupils, numbers));
      const cards = await page.$$eval('#tables > li', (items) => items.map((item) => ({
        name: item.querySelector('.card-name span').textContent,
        rows: [...item.querySelectorAll('tr')].map((tr) => [...tr.cells].map((c) => c.textContent)),
      })));
      assert.equal(cards.length, pupils.length);
      for (const pupil of pupils) {
        const card = cards.find((c) => c.name === name(pupil, numbers.get(pupil.device)));
        assert.ok(card, name(pupil, numbers.get(pupil.device)));
        const blank = Array(10 - pupil.readouts.length).fill('');
        assert.deepEqual(card.rows, [
          ['時間', ...pupil.readouts.map((r) => figure(r.time)), ...blank],
          ['面積', ...pupil.readouts.map((r) => figure(r.area)), ...blank],
        ]);
      }
      assert.equal(await page.$$eval('#graph circle', (dots) => dots.length), pointsOf(pupils, numbers).length);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('a readout, a new device and a second run appear as they come, with no reload', async () => {
    const { page, close } = await teacherPage();
    try {
      await page.evaluate(() => { window.stillHere = true; });
      const late = { device: 'screen-test-late-device', seat: '41', run: 'late-run-1', readouts: [] };
      await send(server.base, late, [{ column: 1, time: 2.5, area: 25 }]);
      await until('the late device counted', () => page.textContent('#count'), { done: (t) => t === `端末 ${pupils.length + 1} 台` });
      await until('its point listed', () => screenPoints(page), { done: (p) => p.includes('出席番号 41|1|1|2.5|25.0') });
      // Its next run replaces its table; the first run's point stays on the graph.
      await send(server.base, { ...late, run: 'late-run-2' }, [{ column: 1, time: 0.3, area: 3 }, { column: 2, time: 0.4, area: 4 }]);
      await until('the second run listed', () => screenPoints(page), { done: (p) => p.includes('出席番号 41|2|2|0.4|4.0') });
      assert.ok((await screenPoints(page)).includes('出席番号 41|1|1|2.5|25.0'), 'the first run\'s point kept');
      const card = page.locator('#tables > li', { hasText: '出席番号 41' });
      await until('the card showing the second run', () => card.locator('tr').first().textContent(),
        { done: (t) => t === '時間0.30.4' });
      assert.match(await card.locator('.card-note').textContent(), /2 回目/);
      // Sent again, nothing is listed twice.
      await send(server.base, { ...late, run: 'late-run-2' }, [{ column: 2, time: 0.4, area: 4 }], true);
      await until('the run marked ended', () => card.locator('.card-note').textContent(), { done: (t) => /おわり/.test(t) });
      const points = await screenPoints(page);
      assert.equal(points.filter((p) => p === '出席番号 41|2|2|0.4|4.0').length, 1);
      // A seat typed afresh renames the device everywhere.
      const join = await fetch(new URL('/class/join', server.base), { method: 'POST',
        headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ device: late.device, seat: '43' }) });
      assert.equal(join.status, 200, await join.text());
      await until('the device under its new seat', () => screenPoints(page),
        { done: (p) => p.includes('出席番号 43|2|2|0.4|4.0') && !p.some((x) => x.startsWith('出席番号 41|')) });
      assert.equal(await page.locator('#tables > li', { hasText: '出席番号 43' }).count(), 1);
      assert.equal(await page.evaluate(() => window.stillHere), true);
    } finally {
      await close();
    }
  });

  for (const viewport of [{ width: 1024, height: 768 }, { width: 1280, height: 800 }]) {
    test(`at ${viewport.width} × ${viewport.height} the count and the graph's texts are at least 24 px, in the first screen, with no sideways scroll`, async () => {
      const { page, close } = await teacherPage(viewport);
      try {
        const seen = await page.evaluate(() => {
          const box = (e) => e.getBoundingClientRect();
          const texts = [...document.querySelectorAll('#graph > text'), document.getElementById('count'),
            document.getElementById('graph-title')];
          return {
            smallest: Math.min(...texts.map((t) => box(t).height)),
            texts: texts.length,
            graphBottom: box(document.getElementById('graph')).bottom,
            graphHeight: box(document.getElementById('graph')).height,
            wide: document.documentElement.scrollWidth,
          };
        });
        assert.ok(seen.texts > 12, `the graph's texts: ${seen.texts}`);
        assert.ok(seen.smallest >= 24, `the smallest text is ${seen.smallest} px high`);
        assert.ok(seen.graphHeight >= 250 && seen.graphBottom <= viewport.height, JSON.stringify(seen));
        assert.ok(seen.wide <= viewport.width, `the page is ${seen.wide} px wide`);
        await page.screenshot({ path: path.join(room.folder, `teacher-${viewport.width}.png`) });
        if (process.env.TEACHER_SHOTS) {
          await page.screenshot({ path: path.join(process.env.TEACHER_SHOTS, `teacher-${viewport.width}x${viewport.height}.png`) });
        }
      } finally {
        await close();
      }
    });
  }

  test('the graph and the tables are hidden and shown, by click and by key, and the choice stays over a reload', async () => {
    const { page, close } = await teacherPage();
    try {
      const cases = [['#show-graph', '#graph-part'], ['#show-tables', '#tables-part']];
      for (const [button, part] of cases) {
        await page.click(button);
        assert.equal(await page.getAttribute(button, 'aria-pressed'), 'false');
        assert.equal(await page.isVisible(part), false);
        await page.reload();
        await until('hidden after a reload', () => page.isVisible(part), { done: (v) => v === false });
        await page.focus(button);
        await page.keyboard.press('Space');
        assert.equal(await page.getAttribute(button, 'aria-pressed'), 'true');
        assert.equal(await page.isVisible(part), true);
      }
      // With the tables hidden, the graph takes their room.
      const before = await page.$eval('#graph', (g) => g.getBoundingClientRect().height);
      await page.click('#show-tables');
      await until('the graph grown', () => page.$eval('#graph', (g) => g.getBoundingClientRect().height),
        { done: (h) => h > before * 1.3 });
      await page.click('#show-tables');
    } finally {
      await close();
    }
  });

  test('by touch: a tap hides the graph, a tap on a device shows its table large, a tap beside it closes it', async () => {
    const { page, close } = await teacherPage({ width: 1280, height: 800 }, { hasTouch: true });
    try {
      await page.tap('#show-graph');
      assert.equal(await page.isVisible('#graph-part'), false);
      await page.tap('#show-graph');
      assert.equal(await page.isVisible('#graph-part'), true);
      await page.locator('#tables > li button').first().tap();
      assert.equal(await page.isVisible('#large'), true);
      await page.touchscreen.tap(8, 790);
      await until('the large table closed', () => page.isVisible('#large'), { done: (v) => v === false });
    } finally {
      await close();
    }
  });

  test('one device picked out on the graph, and one device\'s table shown large', async () => {
    const { page, close } = await teacherPage();
    try {
      const pupil = pupils[5];
      await page.selectOption('#pick', pupil.device);
      await until('its points picked out', () => page.$$eval('#graph circle.chosen', (d) => d.length),
        { done: (n) => n === pupil.readouts.length });
      assert.match(await page.textContent('#graph-says'), new RegExp(`${name(pupil)} の点 ${pupil.readouts.length} 個`));
      assert.equal(await page.$$eval('#points tr.chosen', (rows) => rows.length), pupil.readouts.length);
      await page.selectOption('#pick', '');
      await until('none picked', () => page.$$eval('#graph circle.chosen', (d) => d.length), { done: (n) => n === 0 });

      const card = page.locator('#tables > li', { hasText: name(pupil) }).locator('button');
      await card.focus();
      await page.keyboard.press('Enter');
      assert.equal(await page.isVisible('#large'), true);
      assert.equal(await page.textContent('#large-title'), `${name(pupil)}（端末 ${numbers.get(pupil.device)}）`);
      const large = await page.$$eval('#large tr', (rows) => rows.map((r) => r.cells[1].textContent));
      assert.deepEqual(large, [figure(pupil.readouts[0].time), figure(pupil.readouts[0].area)]);
      const size = await page.$eval('#large td', (td) => parseFloat(getComputedStyle(td).fontSize));
      assert.ok(size >= 32, `the large table's text is ${size} px`);
      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#large'), false);
    } finally {
      await close();
    }
  });

  test('every control has a name, the graph\'s points are a table, and axe finds nothing', async () => {
    // axe goes in as a script of the test's own, past the screen's policy.
    const { page, close } = await teacherPage(undefined, { bypassCSP: true });
    try {
      const names = [['button', 'グラフ'], ['button', '表'], ['button', '新しい授業'], ['button', 'CSV で保存'],
        ['button', '全画面'], ['combobox', '端末を選ぶ'], ['toolbar', '先生の操作'],
        ...pupils.map((p) => ['button', `${name(p, numbers.get(p.device))}${p.seat ? `（端末 ${numbers.get(p.device)}）` : ''}の表を大きく見せる`])];
      for (const [role, named] of names) {
        assert.equal(await page.getByRole(role, { name: named, exact: true }).count(), 1, `${role} ${named}`);
      }
      assert.equal(await page.getByRole('button').count(), 5 + await page.locator('#tables > li').count());
      for (const p of pupils.slice(0, 4)) {
        assert.equal(await page.getByRole('table', { name: `${name(p, numbers.get(p.device))}の表`, exact: true }).count(), 1);
      }
      const table = page.getByRole('table', { name: 'グラフの点' });
      const rows = await table.locator('tbody tr').count();
      assert.ok(rows >= pointsOf(pupils, numbers).length, `${rows} rows`);
      assert.equal(rows, await page.locator('#graph circle').count());
      assert.equal(await page.getByRole('img', { name: /グラフ 点 \d+ 個/ }).count(), 1);
      await page.addScriptTag({ content: await readFile(axePath, 'utf8') });
      const found = await page.evaluate(async () => (await window.axe.run(document, {
        runOnly: ['wcag2a', 'wcag2aa', 'best-practice'] })).violations.map((v) => `${v.id}: ${v.nodes.length}`));
      assert.deepEqual(found, []);
    } finally {
      await close();
    }
  });

  test('whatever an event holds is shown as text, never as markup', async () => {
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      const bad = '<img src=x id=injected>';
      const state = { class: { id: 1, started: '2027-01-04T00:00:00Z' }, labels: ['時間', bad],
        devices: [{ device: bad, number: 1, seat: bad }],
        readouts: [{ device: bad, number: 1, seat: bad, run: bad, runNumber: 1, column: 1, time: 1, area: 10 }] };
      await page.route('**/class/events*', (route) => route.fulfill({ status: 200, contentType: 'text/event-stream',
        body: `retry: 60000\nevent: state\ndata: ${JSON.stringify(state)}\n\n` }));
      await page.goto(server.teacher);
      await until('the device shown', () => page.textContent('#tables'), { done: (t) => t.includes(`出席番号 ${bad}`) });
      assert.equal(await page.$$eval('#injected, #tables img, #points img, #graph img', (e) => e.length), 0);
      assert.equal(await page.locator('#tables th.area').textContent(), bad);
    } finally {
      await context.close();
    }
  });

  test('events refused (a server too busy) are asked for again a little later', async () => {
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      let refused = 0;
      await page.route('**/class/events*', (route) => (refused++ < 2
        ? route.fulfill({ status: 503, contentType: 'application/json', body: '{"error":"too many connections"}' })
        : route.continue()));
      await page.goto(server.teacher);
      await until('the class on the screen after the refusals', () => screenPoints(page),
        { timeout: 20000, done: (p) => p.length >= pupils.flatMap((x) => x.readouts).length });
      assert.ok(refused >= 3, `asked ${refused} times`);
    } finally {
      await context.close();
    }
  });

  test('after the server is killed and started again, the screen fills from the file, with what came meanwhile', async () => {
    const { page, close } = await teacherPage();
    try {
      const before = await screenPoints(page);
      await server.kill();
      await until('the screen telling it is cut off', () => page.textContent('#status'), { done: (t) => /つなぎ直して/.test(t) });
      // Readouts that reach the file while this screen is away: a server of
      // the same file on another port takes them.
      const other = await startServer({ db });
      const late = { device: 'screen-test-while-away', seat: '42', run: 'away-run', readouts: [] };
      await send(other.base, late, [{ column: 1, time: 7.5, area: 75 }]);
      await other.kill();
      server = await startServer({ db, port: server.port });
      await until('the screen filled again', () => screenPoints(page),
        { timeout: 20000, done: (p) => p.includes('出席番号 42|1|1|7.5|75.0') });
      assert.deepEqual((await screenPoints(page)).filter((p) => !p.startsWith('出席番号 42|')).sort(), before.sort());
      await until('the screen telling it is back', () => page.textContent('#status'), { done: (t) => /つながっています/.test(t) });
    } finally {
      await close();
    }
  });
  test('CSV で保存 downloads every readout; 新しい授業 asks first, then shows an empty class', async () => {
    const { page, close } = await teacherPage();
    try {
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#csv')]);
      assert.match(download.suggestedFilename(), /\.csv$/);
      const bytes = await readFile(await download.path());
      assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
      const rows = bytes.toString('utf8').slice(1).trim().split(/\r?\n/).slice(1).map((line) => line.split(','));
      const sent = pupils.flatMap((p) => p.readouts.map((r) => `${p.device}|${r.column}|${r.time}|${r.area}`));
      const fromCsv = rows.map((r) => `${r[1]}|${r[6]}|${r[7]}|${r[8]}`);
      for (const one of sent) assert.equal(fromCsv.filter((r) => r === one).length, 1, one);

      const count = await page.textContent('#count');
      const asked = [];
      page.once('dialog', (d) => { asked.push(d.message()); d.dismiss(); });
      await page.click('#new-class');
      await until('the question asked', () => asked.length, { done: (n) => n === 1 });
      assert.equal(await page.textContent('#count'), count);
      assert.equal(JSON.parse((await teacherFetch(server, '/class/state')).body).readouts.length, rows.length);

      page.once('dialog', (d) => d.accept());
      await page.click('#new-class');
      await until('an empty class', () => page.textContent('#count'), { done: (t) => t === '端末 0 台' });
      assert.deepEqual(await screenPoints(page), []);
      assert.equal(await page.$$eval('#tables > li', (items) => items.length), 0);
      // The class goes on filling from there.
      await send(server.base, { ...pupils[0], run: 'a-run-of-the-new-class' }, pupils[0].readouts.slice(0, 1));
      await until('the new class\'s first point', () => screenPoints(page), { done: (p) => p.length === 1 });
    } finally {
      await close();
    }
  });

}
