// A program that cannot run, whatever broke it, served or opened from a
// folder: the page shows its failure line in place of the key line.
import assert from 'node:assert/strict';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { sharedSession } from './support/browser.mjs';
import { paths } from './support/paths.mjs';
import { serve } from './support/server.mjs';

const { server, browser } = await sharedSession();

describe('a program that cannot run: the page says so instead of the key line', () => {
  let lesson;
  before(async () => {
    lesson = await readFile(path.join(paths.site, 'lesson.js'));
  });

  async function expectFailureLine(page) {
    await page.waitForSelector('#failed:not([hidden])', { state: 'visible', timeout: 8000 });
    assert.equal(await page.isHidden('#keys'), true, 'the key line still shows');
  }

  // lesson.js doing `code` once its program has started.
  const laterIn = (js, code) => Buffer.concat([js, Buffer.from(
    `\n(function later() { if (!Module.calledRun) return setTimeout(later, 50); ${code}; })();\n`)]);

  // What the test server sends for lesson.js.
  const broken = [
    ['missing', () => null],
    ['cut short (a syntax error)', (js) => js.subarray(0, 200000)],
    ['with its WebAssembly damaged (an abort)', (js) => {
      const text = js.toString('latin1');
      assert.ok(text.includes('base64,AGFzbQ'), 'lesson.js carries no WebAssembly to damage');
      return Buffer.from(text.replace('base64,AGFzbQ', 'base64,AAAAAA'), 'latin1');
    }],
    ['empty (the program never starts)', () => Buffer.alloc(0)],
    // Errors out of a program that started: thrown, or a promise's.
    ['throwing an error once the lesson runs', (js) => laterIn(js, 'throw new Error("broken")')],
    ['rejecting a promise once the lesson runs', (js) => laterIn(js, 'Promise.reject(new Error("broken"))')],
  ];
  for (const [name, damage] of broken) {
    test(name, async () => {
      const site = await serve({ replace: { '/lesson.js': damage(lesson) } });
      const page = await browser.newPage();
      try {
        await page.goto(site.url);
        await expectFailureLine(page);
      } finally {
        await page.close();
        await site.close();
      }
    });
  }

  test('cut short, opened from a folder', async () => {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'site-'));
    const page = await browser.newPage();
    try {
      await cp(paths.site, dir, { recursive: true });
      await writeFile(path.join(dir, 'lesson.js'), lesson.subarray(0, 200000));
      await page.goto(pathToFileURL(path.join(dir, 'index.html')).href);
      await expectFailureLine(page);
    } finally {
      await page.close();
      await rm(dir, { recursive: true, force: true });
    }
  });
});
