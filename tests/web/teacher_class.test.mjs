// A class in real browsers: pupils' pages opened from the classroom's
// address, each taking its readouts with key presses at its own moments,
// and the teacher's screen in a page of its own, all served by the
// classroom server in a network of the test's own. Then the faults a
// classroom has: a device cut off in the middle of the motion, and the
// server killed and started again.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { launch } from './support/browser.mjs';
import { inClassroomNetwork, scratch, screenPoints, startServer, teacherFetch } from './support/classroom.mjs';
import { until } from './support/shared.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const MOTION_MS = 20000;

// A class as large as the machine carries: thirty on a machine of fifteen
// cores or more, never fewer than four.
const CLASS_SIZE = Math.max(4, Math.min(30, os.cpus().length * 2));

// Moments (ms after Enter) of `count` readouts, apart enough to be two
// steps of the motion and all before its end, from a seed so that a
// failure can be run again.
function momentsOf(seed, count) {
  let x = seed * 2654435761 % 4294967296;
  const random = () => ((x = (x * 1103515245 + 12345) % 2147483648) / 2147483648);
  const moments = new Set();
  while (moments.size < count) moments.add(500 + Math.floor(random() * 70) * 250);
  return [...moments].sort((a, b) => a - b);
}

// A pupil's page in a context of its own (a device of its own), its seat
// number typed before, on the lesson's start screen with the class line
// saying its readouts go to the teacher.
async function pupil(browser, server, seat) {
  const context = await browser.newContext({ viewport: { width: 1024, height: 700 } });
  await context.addInitScript((s) => {
    if (!localStorage.getItem('lesson.class.seat')) localStorage.setItem('lesson.class.seat', s);
  }, String(seat));
  const page = await context.newPage();
  const acknowledged = new Set();
  page.on('response', async (response) => {
    if (!response.url().endsWith('/class/readouts') || response.status() !== 200) return;
    try {
      const request = JSON.parse(response.request().postData());
      for (const column of (await response.json()).stored) acknowledged.add(`${request.run}|${column}`);
    } catch {
      // a response cut off with the server
    }
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(server.base);
  await until(`pupil ${seat} sending to the class`, () => page.textContent('#class-status').catch(() => ''),
    { timeout: 60000, done: (t) => t === '先生の画面に送っています' });
  await until(`pupil ${seat}'s start screen`, () => page.$$eval('#lines li', (l) => l.length), { timeout: 60000 });
  return { context, page, seat, acknowledged, errors };
}

// The pupil's own table as its page says it: (column, time, area) as shown.
async function tableOf(page) {
  const lines = await page.$$eval('#lines li', (items) => items.map((i) => i.textContent));
  const row = (label) => (lines.find((l) => l.trim().startsWith(label)) || '').trim().split(/\s+/).slice(1);
  const times = row('時間');
  const areas = row('面積');
  return times.map((time, i) => ({ column: i + 1, time, area: areas[i] }));
}

// Enter, then `a` at each of `moments`; `at(ms)` runs things of the test
// at given moments of the same motion. Resolves at the motion's end.
async function motion(p, moments, at = {}) {
  await p.page.focus('#screen');
  await p.page.keyboard.press('Enter');
  const start = Date.now();
  const plan = [...moments.map((ms) => [ms, () => p.page.keyboard.press('a')]),
    ...Object.entries(at).map(([ms, fn]) => [Number(ms), fn])].sort((a, b) => a[0] - b[0]);
  for (const [ms, fn] of plan) {
    await sleep(start + ms - Date.now());
    await fn();
  }
  await sleep(start + MOTION_MS + 1000 - Date.now());
  return start;
}

const pointOf = (seat, r) => `出席番号 ${seat}|1|${r.column}|${r.time}|${r.area}`;

// Which points the screen shows, watched every 200 ms until `stop()`; each
// point with the moment it was first seen, and any seen twice at once.
function watch(page) {
  const first = new Map();
  const twice = new Set();
  let going = true;
  const done = (async () => {
    while (going) {
      const points = await screenPoints(page).catch(() => []);
      const seen = new Set();
      for (const point of points) {
        if (seen.has(point)) twice.add(point);
        seen.add(point);
        if (!first.has(point)) first.set(point, Date.now());
      }
      await sleep(200);
    }
  })();
  return { first, twice, stop: async () => { going = false; await done; } };
}

async function csvRows(server) {
  const csv = await teacherFetch(server, '/class/csv');
  assert.equal(csv.status, 200);
  return csv.body.replace(/^\ufeff/, '').trim().split(/\r?\n/).slice(1).map((line) => line.split(','));
}

if (await inClassroomNetwork()) {
  const room = await scratch();
  const db = path.join(room.folder, 'classes.sqlite3');
  let server = await startServer({ db });
  const browser = await launch();
  after(async () => {
    await browser.close();
    await server.kill();
    await room.remove();
  });

  async function teacher() {
    const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
    const page = await context.newPage();
    await page.goto(server.teacher);
    await until('the teacher\'s screen connected', () => page.textContent('#status'), { done: (t) => /つながって/.test(t) });
    return { context, page };
  }

  async function newClass() {
    assert.equal((await teacherFetch(server, '/class/new', { method: 'POST' })).status, 200);
  }

  test(`a class of ${CLASS_SIZE}: every readout on the teacher's screen during the motion, once, and all in the CSV`, async (t) => {
    await newClass();
    const screen = await teacher();
    const pupils = [];
    for (let i = 0; i < CLASS_SIZE; i++) pupils.push(await pupil(browser, server, i + 1));
    await until('every device counted', () => screen.page.textContent('#count'),
      { timeout: 30000, done: (t) => t === `端末 ${CLASS_SIZE} 台` });
    const seen = watch(screen.page);
    const ends = new Map();
    await Promise.all(pupils.map(async (p, i) => {
      await sleep(i * 150);
      const start = await motion(p, momentsOf(i + 1, 3 + (i % 8)));
      ends.set(p.seat, start + MOTION_MS);
    }));
    const tables = await Promise.all(pupils.map(async (p) => [p.seat, await tableOf(p.page)]));
    const want = tables.flatMap(([seat, rows]) => rows.map((r) => pointOf(seat, r))).sort();
    tables.forEach(([seat, rows], i) => assert.equal(rows.length, 3 + (i % 8), `pupil ${seat}'s table: ${JSON.stringify(rows)}`));
    await until('every readout on the screen', () => screenPoints(screen.page),
      { timeout: 10000, done: (p) => p.length >= want.length });
    await seen.stop();
    const lead = want.map((point) => ends.get(Number(point.split('|')[0].split(' ')[1])) - seen.first.get(point));
    t.diagnostic(`${want.length} readouts from ${CLASS_SIZE} pages; first seen on the screen ${
      Math.min(...lead)} ms or more before the motion's end`);
    assert.deepEqual((await screenPoints(screen.page)).sort(), want);
    assert.deepEqual([...seen.twice], []);
    const late = want.filter((point) => seen.first.get(point) > ends.get(Number(point.split('|')[0].split(' ')[1])));
    assert.deepEqual(late, [], 'shown only after its motion had ended');

    const rows = await csvRows(server);
    const fromCsv = rows.map((r) => `出席番号 ${r[3]}|1|${r[6]}|${Number(r[7]).toFixed(1)}|${Number(r[8]).toFixed(1)}`).sort();
    assert.deepEqual(fromCsv, want);
    for (const p of pupils) assert.deepEqual(p.errors, [], `pupil ${p.seat}`);
    // The screen as the class sees it, kept where it is asked for.
    if (process.env.TEACHER_SHOTS) {
      for (const [width, height] of [[1024, 768], [1280, 800]]) {
        await screen.page.setViewportSize({ width, height });
        await sleep(500);
        await screen.page.screenshot({ path: path.join(process.env.TEACHER_SHOTS, `class-${width}x${height}.png`) });
      }
      await screen.page.selectOption('#pick', { index: 5 });
      await sleep(500);
      await screen.page.screenshot({ path: path.join(process.env.TEACHER_SHOTS, 'class-picked-1280x800.png') });
    }
    await Promise.all([screen.context.close(), ...pupils.map((p) => p.context.close())]);
  });

  test('a device cut off for 30 s in the middle of the motion: its readouts arrive after, none twice', async () => {
    await newClass();
    const screen = await teacher();
    const [cut, ...others] = [await pupil(browser, server, 51), await pupil(browser, server, 52), await pupil(browser, server, 53)];
    const mine = (points) => points.filter((p) => p.startsWith('出席番号 51|'));
    let whileAway = null;
    let keeping = '';
    await Promise.all([
      motion(cut, [1000, 3000, 6000, 9000, 13000, 17000], {
        4000: () => cut.context.setOffline(true),
        20500: async () => {
          whileAway = mine(await screenPoints(screen.page));
          keeping = await cut.page.textContent('#class-status');
        },
        34000: () => cut.context.setOffline(false),
      }),
      ...others.map((p, i) => motion(p, momentsOf(60 + i, 5))),
    ]);
    const tables = await Promise.all([cut, ...others].map(async (p) => [p.seat, await tableOf(p.page)]));
    const want = tables.flatMap(([seat, rows]) => rows.map((r) => pointOf(seat, r))).sort();
    assert.equal(tables[0][1].length, 6);
    assert.deepEqual(whileAway, mine(want).slice(0, 2), 'only what was sent before the cut');
    assert.match(keeping, /取っておきます/);
    await until('the cut device\'s readouts on the screen', () => screenPoints(screen.page),
      { timeout: 30000, done: (p) => mine(p).length >= 6 });
    await sleep(1500);
    assert.deepEqual((await screenPoints(screen.page)).sort(), want);
    const rows = await csvRows(server);
    assert.equal(rows.length, want.length);
    assert.equal(await cut.page.textContent('#class-status'), '先生の画面に送っています');
    await Promise.all([screen.context.close(), cut.context.close(), ...others.map((p) => p.context.close())]);
  });

  test('the server killed in the middle of the motion and started again: nothing acknowledged lost, the screen fills again, the devices send the rest', async () => {
    await newClass();
    const screen = await teacher();
    const pupils = [];
    for (let i = 0; i < 4; i++) pupils.push(await pupil(browser, server, 61 + i));
    let acknowledged = [];
    const { port } = server;
    await Promise.all(pupils.map(async (p, i) => {
      await sleep(i * 100);
      await motion(p, momentsOf(70 + i, 6 + i), i ? {} : {
        8000: async () => {
          await server.kill();
          acknowledged = pupils.flatMap((q) => [...q.acknowledged]);
        },
        12000: async () => {
          server = await startServer({ db, port });
        },
      });
    }));
    assert.ok(acknowledged.length > 0, 'nothing was acknowledged before the kill');
    const kept = JSON.parse((await teacherFetch(server, '/class/state')).body).readouts.map((r) => `${r.run}|${r.column}`);
    for (const one of acknowledged) assert.ok(kept.includes(one), `acknowledged, then lost: ${one}`);

    const tables = await Promise.all(pupils.map(async (p) => [p.seat, await tableOf(p.page)]));
    const want = tables.flatMap(([seat, rows]) => rows.map((r) => pointOf(seat, r))).sort();
    tables.forEach(([seat, rows], i) => assert.equal(rows.length, 6 + i, `pupil ${seat}`));
    await until('every readout on the screen again', () => screenPoints(screen.page),
      { timeout: 90000, every: 500, done: (p) => p.length >= want.length });
    await sleep(1500);
    assert.deepEqual((await screenPoints(screen.page)).sort(), want);
    assert.match(await screen.page.textContent('#status'), /つながっています/);
    assert.equal((await csvRows(server)).length, want.length);
    await Promise.all([screen.context.close(), ...pupils.map((p) => p.context.close())]);
  });
}
