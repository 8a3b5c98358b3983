// The fast path that web/asyncify_fast_loops.py gives the page's loops
// after the link: on a small module of the pause's shape, in both forms
// binaryen prints an `if` in, it runs as before; a module it cannot be sure
// of stops the build; the pause still counts every check and still sleeps
// where the pace sleeps, across true unwinds and rewinds; and the page's
// lesson.js is the program as linked with its pause given that path.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFile, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { paths } from './support/paths.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const tool = path.resolve(here, '../../web/asyncify_fast_loops.py');
const fixture = path.join(here, 'fixtures/pause_loop.wat');

let dir;
before(async () => {
  dir = await mkdtemp(path.join(os.tmpdir(), 'fast-loops-'));
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

// The tool on `file` (rewritten in place): its exit status and what it said.
function fastLoops(file, ...options) {
  const done = spawnSync('python3', [tool, ...options, file], { encoding: 'utf8' });
  return { status: done.status, said: done.stdout + done.stderr };
}

// A copy of `file` given the fast path: its path, how many loops got one
// and the functions they are in.
async function withFastPath(file, ...options) {
  const copy = path.join(dir, path.basename(file));
  await copyFile(file, copy);
  const { status, said } = fastLoops(copy, ...options);
  const found = said.match(/(\d+) loop\(s\) given a fast path/);
  assert.ok(status === 0 && found, `the tool said: ${said}`);
  return { copy, loops: Number(found[1]), said };
}

const assemble = (wat, wasm) => execFileSync('wasm-as', ['-g', wat, '-o', wasm]);

// What the fixture's pause does, from the start and when resuming (the
// state set to rewind, as ASYNCIFY's runtime does before a rewind): its
// count and the calls it made. Each call ends a rewind, as a resumed
// sleep's does.
async function pauseRuns(wasm) {
  let calls = 0;
  let exports;
  const { instance } = await WebAssembly.instantiate(wasm, {
    env: { rare() { ++calls; exports.asyncify_stop_rewind(); } },
  });
  exports = instance.exports;
  const fresh = { count: exports.pause(10500), calls };
  calls = 0;
  exports.asyncify_start_rewind();
  const resumed = { count: exports.pause(2500), calls };
  return { fresh, resumed };
}

describe('the fast path on a module of the pause shape', () => {
  // One call every 1,000 counts; a resumed pause makes the call it was in
  // before it counts again.
  const expected = { fresh: { count: 10500, calls: 10 }, resumed: { count: 2500, calls: 3 } };

  const shapes = [
    {
      form: "binaryen's own `(if c A)`, as this binaryen prints a module",
      async rewritten() {
        const wasm = path.join(dir, 'pause_loop.wasm');
        assemble(fixture, wasm);
        const linked = await readFile(wasm);
        const { said } = await withFastPath(wasm);
        return { linked, fast: await readFile(path.join(dir, 'pause_loop.wasm')), said };
      },
    },
    {
      form: 'the standard `(if c (then A))` that newer binaryen prints',
      async rewritten() {
        const linked = path.join(dir, 'linked.wasm');
        assemble(fixture, linked);
        const { copy, said } = await withFastPath(fixture);
        const text = await readFile(copy, 'utf8');
        // Written back in the form it was read in.
        assert.equal(text.match(/\(then\b/g).length, text.match(/\(if\b/g).length, text);
        const wasm = path.join(dir, 'standard.wasm');
        assemble(copy, wasm);
        return { linked: await readFile(linked), fast: await readFile(wasm), said };
      },
    },
  ];
  for (const shape of shapes) {
    test(`in ${shape.form}: the loop gets the path and runs as before`, async () => {
      const { linked, fast, said } = await shape.rewritten();
      assert.match(said, /1 loop\(s\) given a fast path\n {2}in \$pause\n/);
      assert.ok(!fast.equals(linked), 'the module was left as it was');
      // The pause's loop, and the fast one inside it.
      const loops = (wasm) => execFileSync('wasm-dis', ['-'], { input: wasm, encoding: 'utf8' }).match(/\(loop /g).length;
      assert.deepEqual([loops(linked), loops(fast)], [1, 2]);
      assert.deepEqual(await pauseRuns(linked), expected);
      assert.deepEqual(await pauseRuns(fast), expected);
    });
  }

  // Each fault in the module's text, and what the tool must say of it
  // before it stops with nothing written.
  const refusals = [
    {
      fault: 'no ASYNCIFY export to tell its state by',
      edit: (t) => t.replace('"asyncify_start_rewind"', '"start_rewind"'),
      says: /exports no function "asyncify_start_rewind"/,
    },
    {
      fault: "ASYNCIFY's rewind and unwind on different globals",
      edit: (t) => t.replace(/(func \$start_unwind\n {2}\(global\.set )\$state/, '$1$other'),
      says: /not one state/,
    },
    {
      fault: 'a state test printed in a form this does not read, so the pause gets no path',
      edit: (t) => t.replace(/\(loop \$L\n {3}\(if\n {4}\(i32\.eqz\n {5}\(global\.get \$state\)\n {4}\)/,
        '(loop $L\n   (if\n    (i32.eq\n     (global.get $state)\n     (i32.const 0)\n    )'),
      options: ['--expect', 'pause'],
      says: /no loop of a function named with 'pause' got a fast path \(given one: none\)/,
    },
    {
      fault: 'an if with a then on one arm only',
      edit: (t) => t.replace('(then\n     (call $rare)\n    )', '(then\n     (call $rare)\n    )\n    (nop)'),
      says: /a then or an else on one arm only/,
    },
  ];
  for (const { fault, edit, options = [], says } of refusals) {
    test(`stops the build on ${fault}`, async () => {
      const text = edit(await readFile(fixture, 'utf8'));
      assert.notEqual(text, await readFile(fixture, 'utf8'), 'the fault was not made');
      const file = path.join(dir, 'faulty.wat');
      await writeFile(file, text);
      const { status, said } = fastLoops(file, ...options);
      assert.notEqual(status, 0, said);
      assert.match(said, says);
      assert.match(said, /nothing written/);
      assert.equal(await readFile(file, 'utf8'), text);
    });
  }
});

const run = (file) => JSON.parse(execFileSync(process.execPath, [file], { encoding: 'utf8' }));

describe('the pause with its fast path', () => {
  test('counts every check and sleeps where the pace sleeps, as linked', async () => {
    const probe = path.join(paths.testSite, 'fast_loop_probe.js');
    const asLinked = run(probe);
    // Ten steps of 300,000 checks, then 3,000,000 more; the pace sleeps
    // once every 300,000.
    assert.deepEqual(asLinked, { checks: 6000000, sleeps: 20, J: 300001, passes: 3000000 });
    const { copy, loops } = await withFastPath(probe);
    assert.ok(loops >= 1, 'the pause got no fast path');
    assert.deepEqual(run(copy), asLinked);
  });

  test("is the page's lesson.js: the program as linked, its pause given the path", async () => {
    const { copy, said } = await withFastPath(path.join(paths.testSite, 'lesson-as-linked.js'),
      '--symbols', path.join(paths.testSite, 'lesson.symbols'), '--expect', 'lesson::');
    assert.match(said, /\n {2}in lesson::/);
    assert.ok((await readFile(copy)).equals(await readFile(path.join(paths.site, 'lesson.js'))),
      'site/lesson.js is not the program as linked with its fast path');
  });
});
