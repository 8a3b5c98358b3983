// Every test of tests/web, in the one order that `make test-web` and
// `npm test` both run (each calls this file):
//  1. every *_test.py at the top of tests/web, one at a time (the one
//     file's tool, the classroom server in a network namespace of its own);
//  2. the page in headless Chromium: every *.test.mjs at the top of
//     tests/web that no later stage names, three files at once;
//  3. Firefox and WebKit, and the one file in all three engines, after
//     Chromium's tests, not beside them: together they would slow the
//     page's timing;
//  4. a class of pupils' pages and the teacher's screen, alone, for it
//     wants the machine to itself;
//  5. the site's zip, unpacked, through the offline tests as the site;
//  6. the screen reader walk, last and alone, its keys timed as a pupil's.
// It stops at the first stage that fails, and exits as it did.
// `node support/run_all.mjs --list` prints the stages and runs nothing.
import { spawnSync } from 'node:child_process';
import { readdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { paths } from './paths.mjs';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

const engineTests = ['firefox.test.mjs', 'webkit.test.mjs', 'one_file.test.mjs'];
const classTests = ['teacher_class.test.mjs'];
const readerTests = ['screen_reader.test.mjs'];
const built = path.dirname(paths.site);
const zipSite = path.join(built, 'zip-site');

const named = new Set([...engineTests, ...classTests, ...readerTests]);
const files = readdirSync(top).sort();
const pythonTests = files.filter((f) => f.endsWith('_test.py'));
const chromiumTests = files.filter((f) => f.endsWith('.test.mjs') && !named.has(f));

const nodeTests = (files, concurrency) => ['node', '--test', `--test-concurrency=${concurrency}`, ...files];

export const stages = [
  ...pythonTests.map((f) => ({ run: ['python3', f] })),
  { run: nodeTests(chromiumTests, 3) },
  { run: nodeTests(engineTests, 2) },
  { run: nodeTests(classTests, 1) },
  {
    fresh: zipSite,
    before: ['python3', '-m', 'zipfile', '-e', path.join(built, 'triangle-lesson-site.zip'), zipSite],
    run: nodeTests(['offline.test.mjs'], 1),
    env: { LESSON_SITE: zipSite },
  },
  { run: nodeTests(readerTests, 1) },
];

const shown = (command, env = {}) => `${Object.entries(env).map(([k, v]) => `${k}=${v} `).join('')}${command.join(' ')}`;

function run(command, env = {}) {
  console.log(`\n$ ${shown(command, env)}`);
  const done = spawnSync(command[0], command.slice(1), { cwd: top, stdio: 'inherit', env: { ...process.env, ...env } });
  if (done.error) throw new Error(`cannot run ${command[0]}: ${done.error.message}`);
  return done.status ?? 1;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  for (const stage of stages) {
    if (process.argv.includes('--list')) {
      if (stage.before) console.log(shown(stage.before));
      console.log(shown(stage.run, stage.env));
      continue;
    }
    if (stage.fresh) rmSync(stage.fresh, { recursive: true, force: true });
    const status = (stage.before && run(stage.before)) || run(stage.run, stage.env);
    if (status !== 0) process.exit(status);
  }
}
