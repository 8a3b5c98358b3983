// The page and the class, in Chromium. From a plain static server (as
// `make serve` serves it) the page asks once whether it is the classroom
// server, sends nothing more and shows no seat field. From the classroom
// server itself (web/classroom_server.py, started by the test in a network
// namespace of its own, where only loopback exists): each readout arrives
// as it is taken; one the network lost is sent again by the timer, one
// still kept when the page is reloaded goes at the next load; none arrives
// twice, and a second run's readouts are its own; a "1" typed in the seat
// field is a digit there, never the lesson's key.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { paths } from './paths.mjs';
import { serve } from './server.mjs';
import { until } from './shared.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const SERVER = path.join(here, '../../web/classroom_server.py');
const INSIDE = 'CLASS_PAGE_TEST_IN_NAMESPACE';
const SENDING = '先生の画面に送っています';
const KEEPING = 'ネットワークが戻るまで、この端末に取っておきます';

// The screen's table, [[time, area], ...], as its lines say it.
const tableOf = (page) => page.evaluate(() => {
  const lines = [...document.querySelectorAll('#texts li')].map((li) => li.textContent.split(' '));
  const time = lines.find((l) => l[0] === '時間') || [];
  const area = lines.find((l) => l[0] === '面積') || [];
  return time.slice(1).map((t, i) => [t, area[i + 1]]);
});
const started = (page) => until('the start screen', () => page.evaluate(() =>
  document.getElementById('texts').textContent.includes('エンターキーを押してください。点Ｑが移動します。')),
{ timeout: 15000 });

if (!process.env[INSIDE]) {
  // This file again, in new user and network namespaces with loopback up.
  test('in a network namespace of its own', { timeout: 300000 }, () => {
    // The file on its own there, not as a test runner's child (which would skip it).
    const env = { ...process.env, [INSIDE]: '1' };
    delete env.NODE_TEST_CONTEXT;
    const run = spawnSync('unshare', ['--user', '--map-root-user', '--net', 'sh', '-ec',
      'ip link set lo up && exec "$0" "$@"', process.execPath, '--test-reporter=tap',
      fileURLToPath(import.meta.url)], { env, encoding: 'utf8', timeout: 290000 });
    assert.ok(!run.error, `unshare (util-linux) could not give the test a network of its own: ${run.error}`);
    process.stderr.write(run.stdout + run.stderr);
    assert.equal(run.status, 0, 'the tests in the namespace failed (above)');
    const passed = Number(/^# pass (\d+)$/m.exec(run.stdout)?.[1] ?? 0);
    assert.ok(passed >= 2 && /^# fail 0$/m.test(run.stdout), 'the tests in the namespace did not all run and pass');
  });
} else {
  let browser;
  before(async () => { browser = await launch(); });
  after(async () => { await browser?.close(); });

  test('from a plain static server: one question, nothing sent, no seat field, nothing moved', { timeout: 60000 },
    async () => {
      const site = await serve();
      try {
        const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
        const asked = [];
        page.on('request', (r) => asked.push(`${r.method()} ${new URL(r.url()).pathname}`));
        await page.goto(site.url);
        await started(page);
        const box = () => page.evaluate(() => ['screen', 'foot', 'note'].map((id) =>
          JSON.stringify(document.getElementById(id).getBoundingClientRect())));
        const before = await box();
        await page.keyboard.press('Enter');
        for (let i = 0; i < 2; ++i) {
          await page.waitForTimeout(1200);
          await page.keyboard.press('a');
        }
        await until('two readouts', async () => (await tableOf(page)).length === 2);
        await page.waitForTimeout(1500);
        await page.keyboard.press('1');
        await until('the end', () => page.evaluate(() => !document.getElementById('ended').hidden));
        assert.deepEqual(asked.filter((a) => !/^GET \/(|[\w.-]+\.(js|css|png|html|webmanifest))$/.test(a)),
          ['GET /class/hello'], 'what the page asked beside its own files');
        assert.equal(await page.evaluate(() => document.querySelector('#seat, #class')), null, 'a class line');
        assert.deepEqual(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('lesson.class'))),
          [], 'kept for a class');
        assert.deepEqual(await box(), before, 'the picture, the foot or the note moved');
        await page.close();
      } finally {
        await site.close();
      }
    });

  describe('from the classroom server', () => {
    let top, server, base, key;
    const port = 8731;
    const state = async () => (await fetch(`${base}class/state`, { headers: { 'X-Teacher-Key': key } })).json();
    before(async () => {
      top = mkdtempSync(path.join(tmpdir(), 'class-page-'));
      const db = path.join(top, 'classes.sqlite3');
      server = spawn('python3', [SERVER, '--site', paths.site, '--port', String(port), '--db', db,
        '--qr', path.join(top, 'qr.svg')], { env: { ...process.env, HOME: top, XDG_DATA_HOME: top },
        stdio: ['ignore', 'pipe', 'pipe'] });
      let said = '';
      server.stdout.on('data', (d) => { said += d; });
      server.stderr.on('data', (d) => { said += d; });
      base = `http://127.0.0.1:${port}/`;
      await until('the classroom server', async () => {
        if (server.exitCode !== null) assert.fail(`the server ended: ${said}`);
        return (await fetch(`${base}class/hello`).catch(() => null))?.ok;
      }, { timeout: 15000 });
      key = readFileSync(path.join(top, 'classes.key'), 'utf8').trim();
    });
    after(() => {
      server?.kill('SIGTERM');
      if (top) rmSync(top, { recursive: true, force: true });
    });

    test('readouts arrive; the lost one by the timer, the kept one at the reload; none twice; a seat of 12',
      { timeout: 120000 }, async () => {
        const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
        const page = await context.newPage();
        const status = () => page.evaluate(() => document.getElementById('class-status')?.textContent ?? null);
        const outbox = () => page.evaluate(() => JSON.parse(localStorage.getItem('lesson.class.outbox') || '[]')
          .flatMap((e) => e.readouts.map((r) => r.column)));
        const mine = async () => (await state()).readouts.map((r) => ({ run: r.run, column: r.column,
          time: r.time, area: r.area }));
        // The picture and the foot as a plain server's page has them.
        const boxes = (p) => p.evaluate(() => ['screen', 'keys', 'tools', 'note'].map((id) =>
          JSON.stringify(document.getElementById(id).getBoundingClientRect())));
        const site = await serve();
        const plainPage = await context.newPage();
        await plainPage.goto(site.url);
        await started(plainPage);
        const plainBoxes = await boxes(plainPage);
        await plainPage.close();
        await site.close();

        await page.goto(base);
        await started(page);
        await until('the class line', status, { done: (s) => s === SENDING });
        assert.deepEqual(await boxes(page), plainBoxes, 'the class line moved the picture, the keys, the controls or the note');
        const picture = plainBoxes[0];

        await page.keyboard.press('Enter');
        await page.waitForTimeout(1000);
        await page.keyboard.press('a');
        await until('readout 1 at the server', async () => (await state()).readouts.length === 1);

        // The seat field in the motion: "1" and "2" are its digits, "a" is nothing.
        await page.focus('#seat');
        for (const k of ['1', '2', 'a']) await page.keyboard.press(k);
        await page.waitForTimeout(600);
        assert.equal(await page.inputValue('#seat'), '12');
        assert.equal(await page.evaluate(() => document.getElementById('ended').hidden), true,
          'the "1" in the seat field ended the lesson');
        assert.equal((await tableOf(page)).length, 1, 'the "a" in the seat field took a readout');
        await page.keyboard.press('Enter');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'Enter in the field');
        await until('the seat at the server', async () => (await state()).devices[0]?.seat === '12');

        await page.keyboard.press('a');
        await until('readout 2 at the server', async () => (await state()).readouts.length === 2);

        // The network gone for one readout: kept, said so, and sent by the timer once it is back.
        const cut = (route) => route.abort('internetdisconnected');
        await page.route('**/class/readouts', cut);
        await page.keyboard.press('a');
        await until('the keeping line', status, { done: (s) => s === KEEPING });
        assert.deepEqual(await outbox(), [3]);
        await page.unroute('**/class/readouts', cut);
        await until('readout 3 by the timer', async () => (await state()).readouts.length === 3, { timeout: 10000 });
        await until('the sending line again', status, { done: (s) => s === SENDING });

        // Gone again for the next, and the page reloaded before it is back.
        await page.route('**/class/readouts', cut);
        await page.keyboard.press('a');
        await until('the keeping line', status, { done: (s) => s === KEEPING });
        assert.deepEqual(await outbox(), [4]);
        const first = await tableOf(page);
        assert.equal(first.length, 4);
        await page.unroute('**/class/readouts', cut);
        await page.reload();
        await started(page);
        await until('readout 4 after the reload', async () => (await state()).readouts.length >= 4, { timeout: 10000 });
        await until('the outbox emptied', outbox, { done: (o) => o.length === 0 });
        assert.equal(await page.evaluate(() => JSON.stringify(document.getElementById('screen')
          .getBoundingClientRect())), picture, 'the picture moved or changed size');

        // A second run: its column 1 is a readout of its own.
        await page.keyboard.press('Enter');
        await page.waitForTimeout(1000);
        await page.keyboard.press('a');
        await until('the second run\'s readout', async () => (await state()).readouts.length >= 5);
        const second = await tableOf(page);
        await page.waitForTimeout(1500);
        const got = await mine();
        const runs = [...new Set(got.map((r) => r.run))];
        assert.equal(runs.length, 2, `runs: ${JSON.stringify(got)}`);
        const want = [...first.map(([t, a], i) => ({ run: runs[0], column: i + 1, time: Number(t), area: Number(a) })),
          { run: runs[1], column: 1, time: Number(second[0][0]), area: Number(second[0][1]) }];
        assert.deepEqual(got, want, 'the readouts at the server, once each');
        assert.equal((await state()).devices.length, 1, 'one device');
        await context.close();
      });
  });
}
