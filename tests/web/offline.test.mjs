// The page as an app: its manifest and icons as the browser reads them,
// the service worker that looks after it, and a whole lesson after the
// network is gone.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { promisify } from 'node:util';
import { PNG } from 'pngjs';
import { expectCanvas } from './support/assertions.mjs';
import { session } from './support/browser.mjs';
import { typing, walkLesson } from './support/lesson_walk.mjs';
import { paths } from './support/paths.mjs';
import { openPage } from './support/probe.mjs';
import { reference } from './support/reference.mjs';

// The icons as the desktop program's tool draws them, by size.
async function desktopIcons(sizes) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'icons-'));
  try {
    await promisify(execFile)(paths.snapshot, sizes.flatMap((n) => ['--icon', `${n}:${path.join(dir, `${n}.png`)}`]));
    const icons = {};
    for (const n of sizes) icons[n] = PNG.sync.read(await readFile(path.join(dir, `${n}.png`)));
    return icons;
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// A served PNG, decoded (a file that is no PNG throws).
async function servedPng(url) {
  const response = await fetch(url);
  assert.equal(response.status, 200, `${url}: status ${response.status}`);
  assert.equal(response.headers.get('content-type'), 'image/png', `${url} is not served as a PNG`);
  return PNG.sync.read(Buffer.from(await response.arrayBuffer()));
}

function assertSameIcon(got, want, what) {
  assert.deepEqual([got.width, got.height], [want.width, want.height], `${what}: size`);
  assert.ok(Buffer.compare(got.data, want.data) === 0, `${what}: not the desktop icon's pixels`);
}

test('the manifest, its icons and the favicon are the desktop icon, and the browser takes them', () =>
  session(async ({ server, browser }) => {
    const { page, errors } = await openPage(browser, server.url);
    const cdp = await page.context().newCDPSession(page);
    const read = await cdp.send('Page.getAppManifest');
    assert.deepEqual(read.errors, [], 'the browser found faults in the manifest');
    assert.equal(read.url, new URL('manifest.webmanifest', server.url).href);
    const manifest = JSON.parse(read.data);

    assert.equal(manifest.name, await page.title());
    assert.ok(manifest.short_name && manifest.short_name.length <= manifest.name.length, 'short_name');
    assert.equal(manifest.display, 'standalone');
    assert.ok([server.url, `${server.url}index.html`].includes(new URL(manifest.start_url, read.url).href),
      `start_url ${manifest.start_url} is not the lesson`);
    for (const key of ['theme_color', 'background_color']) {
      assert.ok(await page.evaluate((c) => CSS.supports('color', c), manifest[key] ?? ''), `${key} is no colour`);
    }

    const desktop = await desktopIcons([32, 192, 512]);
    for (const n of [192, 512]) {
      const entry = manifest.icons.find((i) => i.sizes === `${n}x${n}`);
      assert.ok(entry, `the manifest lists no ${n} x ${n} icon`);
      assert.equal(entry.type, 'image/png');
      assertSameIcon(await servedPng(new URL(entry.src, read.url)), desktop[n], `the ${n} icon`);
    }
    const favicon = await page.evaluate(() => {
      const link = document.querySelector('link[rel=icon]');
      return { href: link.href, sizes: link.sizes.value };
    });
    assert.equal(favicon.sizes, '32x32');
    assertSameIcon(await servedPng(favicon.href), desktop[32], 'the favicon');

    // What the browser still misses to offer the page as an app; a test's
    // browser context is a private window, which never can.
    await page.waitForFunction(() => navigator.serviceWorker.controller);
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors.filter((e) => e.errorId !== 'in-incognito'), []);
    assert.deepEqual(errors, []);
  }));

test('the service worker looks after the first visit and keeps every file of the site', () =>
  session(async ({ server, browser }) => {
    const { page, errors } = await openPage(browser, server.url);
    await page.waitForFunction(() => navigator.serviceWorker.controller, null, { timeout: 10000 });
    const kept = await page.evaluate(async () => {
      const urls = [];
      for (const name of await caches.keys()) {
        for (const request of await (await caches.open(name)).keys()) urls.push(new URL(request.url).pathname);
      }
      return urls;
    });
    // The worker's own script the browser keeps by itself.
    const files = (await readdir(paths.site)).filter((f) => f !== 'service-worker.js');
    const missing = ['/', ...files.map((f) => `/${f}`)].filter((f) => !kept.includes(f));
    assert.deepEqual(missing, [], 'files of the site the worker keeps no copy of');
    assert.deepEqual(errors, []);
  }));

// How the site goes away: the browser offline and the server gone, a
// network that takes the requests and never answers, a server that fails.
const cuts = [
  ['offline', async (context, server) => {
    await context.setOffline(true);
    await server.cut('refuse');
  }],
  ['never answering', (context, server) => server.cut('hang')],
  ['answering with errors', (context, server) => server.cut('fail')],
];
describe('with the site gone after one visit', { concurrency: true }, () => {
  for (const [how, cut] of cuts) {
    test(`${how}, a reload shows the lesson and it runs to its end`, { timeout: 120000 }, () =>
      session(async ({ server, browser }) => {
        const WAITS = '\r\r1';
        const base = await reference(['--waits', WAITS]);
        const palette = base.palette;
        const context = await browser.newContext();
        const { page, errors } = await openPage(context, server.url);
        await page.waitForFunction(() => navigator.serviceWorker.controller, null, { timeout: 10000 });
        await expectCanvas(page, palette, base.settled(1), 'the start screen online');

        await cut(context, server);
        await page.reload({ timeout: 30000 });
        await expectCanvas(page, palette, base.settled(1), 'the start screen with no network');
        await walkLesson(page, { waits: WAITS, press: typing(page) });
        assert.deepEqual(errors, []);
        await context.close();
      }));
  }
});
