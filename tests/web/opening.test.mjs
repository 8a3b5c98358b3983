// Opening the page: it carries the lesson's title, and it runs straight
// from its folder as well as from a server.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { expectCanvas } from './support/assertions.mjs';
import { sharedSession } from './support/browser.mjs';
import { paths } from './support/paths.mjs';
import { openPage } from './support/probe.mjs';
import { reference } from './support/reference.mjs';

const { server, browser } = await sharedSession();

test('the page carries the lesson title of the window, in Japanese', async () => {
  const title = execFileSync(paths.reference, ['--title'], { encoding: 'utf8' }).trim();
  assert.ok(title, 'the program names no title');
  const { page } = await openPage(browser, server.url);
  assert.equal(await page.title(), title);
  assert.equal(await page.textContent('h1'), title);
  await page.close();
});

test('the page runs when opened straight from its folder, with no server', async () => {
  const base = await reference(['--waits', '\r']);
  const { page, errors } = await openPage(browser, pathToFileURL(path.join(paths.site, 'index.html')).href);
  await expectCanvas(page, base.palette, base.settled(1), 'the start screen from a folder');
  assert.deepEqual(errors, []);
  await page.close();
});
