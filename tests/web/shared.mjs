// The small helpers several browser test files use alike: a poll on a
// condition, a program's output, the site's index.html with scripts in
// front of the page's own, a probed Playwright page, and dots trimmed to
// their ink. Nothing here imports the project's other test files, so any
// of them may import it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Looks with `look()` every `every` ms until `done(seen)` holds and gives
// what it saw then; past `timeout` ms, fails with `what` and the last seen.
export async function until(what, look, { timeout = 5000, every = 50, done = Boolean } = {}) {
  for (const stop = Date.now() + timeout; ; await sleep(every)) {
    const seen = await look();
    if (done(seen)) return seen;
    if (Date.now() > stop) assert.fail(`timed out after ${timeout} ms waiting for ${what}: ${JSON.stringify(seen)}`);
  }
}

// What `program` with `args` writes to its output, once it has ended well.
export function output(program, args) {
  return new Promise((resolve, reject) => {
    const tool = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    const chunks = [];
    let stderr = '';
    tool.stdout.on('data', (c) => chunks.push(c));
    tool.stderr.on('data', (c) => (stderr += c));
    tool.on('error', (e) => reject(new Error(`cannot run ${program} (make build makes it): ${e.message}`)));
    tool.on('close', (code) => (code !== 0
      ? reject(new Error(`${path.basename(program)} ${args.join(' ')}: exit ${code}: ${stderr}`))
      : resolve(Buffer.concat(chunks))));
  });
}

// The index.html of `site` with each of `scripts` (functions) run before
// the page's own scripts.
export async function indexWith(site, scripts) {
  const front = scripts.map((s) => `(${s})();`).join('');
  return Buffer.from((await readFile(path.join(site, 'index.html'), 'utf8'))
    .replace('<script', `<script>${front}</script>\n<script`));
}

// A Playwright page of `url` with `scripts` run before the page's own, in
// `owner`: a browser (then in a context of its own, made with `options`)
// or a context. `errors` gathers the page's uncaught errors, and with
// `consoleErrors` what it logs as errors; close() closes what was opened.
export async function openProbed(owner, url, scripts, { options = {}, consoleErrors = false } = {}) {
  const page = owner.newContext ? await owner.newPage(options) : await owner.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (consoleErrors) {
    // A plain server's refusal of the page's question whether it is the
    // classroom server is the answer the page expects, not an error.
    page.on('console', (m) => {
      if (m.type() === 'error' && !/\/class\/hello$/.test(m.location().url)) errors.push(m.text());
    });
  }
  for (const script of scripts) await page.addInitScript(script);
  await page.goto(url);
  return { page, errors, close: () => page.close() };
}

// Rows of # (ink) and . trimmed to the box of their ink, joined by lines.
export function trimmed(rows) {
  const ink = rows.map((r, y) => (r.includes('#') ? y : -1)).filter((y) => y >= 0);
  if (!ink.length) return '';
  const left = Math.min(...rows.map((r) => (r.includes('#') ? r.indexOf('#') : Infinity)));
  const right = Math.max(...rows.map((r) => r.lastIndexOf('#')));
  return rows.slice(ink[0], ink.at(-1) + 1).map((r) => r.slice(left, right + 1)).join('\n');
}
