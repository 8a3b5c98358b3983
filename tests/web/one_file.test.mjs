// The lesson in one file (build-web/triangle-lesson.html), as a pupil opens
// it from the device's files: alone in a folder, from file://, in
// Chromium, Firefox and WebKit. A whole lesson with readouts by the keys
// on the screen and the keyboard, 読み上げ switched on and off, and not one
// request leaving the file: the copy under test carries a policy that
// lets nothing be fetched (data: URIs aside) and records every refusal;
// Chromium's and Firefox's own logs of requests are held to it as well.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { launch } from './support/browser.mjs';
import { launchFirefox, launchWebKit } from './support/engine_drivers.mjs';
import { typing, walkLesson } from './support/lesson_walk.mjs';
import { paths } from './support/paths.mjs';
import { pageProbe } from './support/probe.mjs';
import { saysProbe, speechCalls } from './support/says_probe.mjs';

const oneFile = process.env.LESSON_ONE_FILE || path.join(path.dirname(paths.site), 'triangle-lesson.html');

// Whatever the file would fetch is refused and written down; the
// program's WebAssembly compiles from the file's own bytes.
const POLICY = "default-src 'none'; script-src 'unsafe-inline' 'wasm-unsafe-eval'; style-src 'unsafe-inline'; " +
  'img-src data:; font-src data:; connect-src data:';
function watchRefusals() {
  window.__refused = [];
  document.addEventListener('securitypolicyviolation', (e) => window.__refused.push(`${e.blockedURI} (${
    e.effectiveDirective})`));
}

// The one file with the probes (a recorded speech in place of the
// browser's, which has no Japanese voice here) and the watch in front of
// its scripts.
async function probedCopy(dir) {
  const page = await readFile(oneFile, 'utf8');
  assert.ok(!/<script\s[^>]*src=|<link\s[^>]*rel="?(stylesheet|manifest)/i.test(page),
    'the one file still loads scripts or styles from files beside it');
  const file = path.join(dir, 'triangle-lesson.html');
  await writeFile(file, page
    .replace('<head>', `<head>\n<meta http-equiv="Content-Security-Policy" content="${POLICY}">`)
    .replace('<script', `<script>(${watchRefusals})();(${saysProbe})();(${pageProbe})();</script>\n<script`));
  return pathToFileURL(file).href;
}

// Each engine: open(url) gives a tab as lesson_walk.mjs drives it,
// and the URLs the engine's own log saw requested (null where it has none).
const engines = {
  async chromium() {
    const browser = await launch();
    return {
      async open(url) {
        const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
        const seen = [];
        context.on('request', (r) => seen.push(r.url()));
        const page = await context.newPage();
        await page.goto(url);
        return { tab: page, seen: () => seen, close: () => context.close() };
      },
      close: () => browser.close(),
    };
  },
  async firefox() {
    const engine = await launchFirefox();
    return {
      async open(url) {
        const tab = await engine.open('about:blank');
        const seen = [];
        tab.page.on('request', (r) => seen.push(r.url()));
        await tab.goto(url);
        return { tab, seen: () => seen, close: () => tab.close() };
      },
      close: () => engine.close(),
    };
  },
  async webkit() {
    const engine = await launchWebKit();
    return {
      async open(url) {
        const tab = await engine.open(url);
        return { tab, seen: () => null, close: () => tab.close() };
      },
      close: () => engine.close(),
    };
  },
};

let dir;
let url;
before(async () => {
  dir = await mkdtemp(path.join(os.tmpdir(), 'one-file-'));
  url = await probedCopy(dir);
});
after(() => rm(dir, { recursive: true, force: true }));

for (const [name, start] of Object.entries(engines)) {
  describe(`the one file in ${name}`, () => {
    let engine;
    before(async () => {
      engine = await start();
    });
    after(() => engine?.close());

    test('from file://: a whole lesson with readouts, by the keys on the screen and the keyboard; 読み上げ ' +
      'on and off; no request leaves the file', { timeout: 120000 }, async () => {
      const { tab, seen, close } = await engine.open(url);
      const type = typing(tab);
      // Enter and １ by the key line (the picture for the second Enter),
      // the readouts by the keyboard.
      const press = (key, wait) => (key === 'a' ? type(key)
        : tab.click(key === '\r' && wait === 2 ? '#screen' : `#keys [data-key="${key === '\r' ? 'enter' : key}"]`));
      const speech = [];
      await walkLesson(tab, {
        waits: '\r\r1', press, readouts: 3,
        async moment(what) {
          if (what !== 'the motion') return;
          for (let i = 0; i < 2; ++i) {
            await tab.click('#speech');
            speech.push(await tab.evaluate(() => document.getElementById('speech').getAttribute('aria-pressed')));
          }
        },
      });
      assert.deepEqual(speech, ['true', 'false'], '読み上げ did not switch on and off');
      // Switched on, it says the last readout; switched off, it stops.
      const calls = speechCalls((await tab.evaluate(() => window.__says.read())).speech);
      assert.match(calls.join('|'), /^speak 時間 \d+\.\d 面積 \d+\.\d\|cancel$/, '読み上げ said nothing');
      assert.deepEqual(await tab.evaluate(() => window.__refused), [], 'the file asked for something outside it');
      // Firefox reports no refusal of a file: font; the font's own state does.
      assert.deepEqual(await tab.evaluate(() => document.fonts.ready.then((fonts) => [...fonts]
        .filter((f) => f.status !== 'loaded').map((f) => `${f.family} ${f.status}`))), [], 'fonts not loaded');
      assert.deepEqual(await tab.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name)
        .filter((n) => !n.startsWith('data:'))), [], 'the page loaded resources');
      const requests = seen();
      if (requests) assert.deepEqual(requests.filter((r) => r !== url && !r.startsWith('data:')), []);
      assert.deepEqual(await tab.evaluate(() => window.__probe.errors), []);
      await close();
    });
  });
}
