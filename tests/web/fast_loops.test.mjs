// The fast path that web/asyncify_fast_loops.py gives the page's loops
// after the link: the pause still counts every check and still sleeps
// where the pace sleeps, across true unwinds and rewinds; and the page's
// lesson.js is the program as linked with its pause given that path.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFile, mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { paths } from './harness.mjs';

const tool = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web/asyncify_fast_loops.py');

let dir;
before(async () => {
  dir = await mkdtemp(path.join(os.tmpdir(), 'fast-loops-'));
});
after(async () => {
  await rm(dir, { recursive: true, force: true });
});

// A copy of `file` given the fast path: its path, and how many loops got one.
async function withFastPath(file) {
  const copy = path.join(dir, path.basename(file));
  await copyFile(file, copy);
  const said = execFileSync('python3', [tool, copy], { encoding: 'utf8' });
  const found = said.match(/(\d+) loop\(s\) given a fast path/);
  assert.ok(found, `the tool said: ${said}`);
  return { copy, loops: Number(found[1]) };
}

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
    const { copy, loops } = await withFastPath(path.join(paths.testSite, 'lesson-as-linked.js'));
    assert.ok(loops >= 1, "the lesson's pause got no fast path");
    assert.ok((await readFile(copy)).equals(await readFile(path.join(paths.site, 'lesson.js'))),
      'site/lesson.js is not the program as linked with its fast path');
  });
});
