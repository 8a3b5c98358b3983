// One driver an engine, the one that reaches Debian's build of it: Chromium by playwright-core; Firefox ESR by puppeteer-core over BiDi (playwright's Firefox is a build of its own, and its BiDi asks ESR for commands ESR lacks); WebKitGTK by plain WebDriver over HTTP, below (WebKitWebDriver speaks no BiDi).
//
// Firefox ESR and WebKitGTK's MiniBrowser (on an Xvfb screen of its own),
// and Chromium for the checks all three share. Each tab offers the few
// calls of a Playwright page that the probe's, the assertions' and the
// walk's helpers make (evaluate, keyboard.press, waitForSelector,
// waitForTimeout), so that capture, expectCanvas, walkLesson and
// expectEnded run unchanged. Neither of the two others has a script that
// runs before the page's own in every engine, so the site's index.html is
// served with the probe set in front.
import { spawn } from 'node:child_process';
import net from 'node:net';
import { PNG } from 'pngjs';
import puppeteer from 'puppeteer-core';
import { launch } from './browser.mjs';
import { paths } from './paths.mjs';
import { pageProbe } from './probe.mjs';
import { serve } from './server.mjs';
import { indexWith, until } from './shared.mjs';

export const engineBinaries = {
  firefox: process.env.FIREFOX || '/usr/bin/firefox-esr',
  webkitDriver: process.env.WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver',
  miniBrowser: process.env.MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
};

// The site, its index.html with the probe in front of the page's scripts.
export async function serveProbed() {
  return serve({ replace: { '/index.html': await indexWith(paths.site, [pageProbe]) } });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// What the tests do to a tab, the same in both engines.
class Tab {
  keyboard = { press: (key) => this.press(key) };

  waitForTimeout(ms) {
    return sleep(ms);
  }

  waitForSelector(selector, { timeout = 30000 } = {}) {
    return until(selector, () => this.evaluate((s) => !!document.querySelector(s), selector), { timeout });
  }

  // The box of the first element `selector` names, in CSS pixels.
  box(selector) {
    return this.evaluate((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    }, selector);
  }

  errors() {
    return this.evaluate(() => window.__probe.errors);
  }

  // The viewport as a decoded PNG, in device pixels, once a frame has been
  // painted after what the page has done so far. A canvas reads back what
  // was drawn on it at once, but the screen shows it from the next frame
  // on; WebKit's screenshot can be of a frame begun before (a cold start
  // paints slowly), so the canvas would show black. The second frame
  // begins only once the first, which holds the drawing, is done.
  async screenshot() {
    await this.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
    return PNG.sync.read(await this.screenshotBytes());
  }
}

class FirefoxTab extends Tab {
  constructor(page) {
    super();
    this.page = page;
  }

  evaluate(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

  goto(url) {
    return this.page.goto(url);
  }

  reload() {
    return this.page.reload({ timeout: 30000 });
  }

  // A key, or a chord as "Shift+Tab".
  async press(key) {
    const keys = key.length > 1 ? key.split('+') : [key];
    for (const k of keys.slice(0, -1)) await this.page.keyboard.down(k);
    await this.page.keyboard.press(keys.at(-1));
    for (const k of keys.slice(0, -1).reverse()) await this.page.keyboard.up(k);
  }

  // A mouse click in the middle of the element.
  click(selector) {
    return this.page.click(selector);
  }

  // A finger's tap in the middle of the element, held down `hold` ms.
  async tap(selector, { hold = 0 } = {}) {
    if (!hold) return this.page.tap(selector);
    const { x, y, width, height } = await this.box(selector);
    await this.page.touchscreen.touchStart(x + width / 2, y + height / 2);
    await sleep(hold);
    return this.page.touchscreen.touchEnd();
  }

  async screenshotBytes() {
    return Buffer.from(await this.page.screenshot({ type: 'png' }));
  }

  close() {
    return this.page.close();
  }
}

// Firefox ESR, headless; each tab at its own viewport and device pixel ratio.
export async function launchFirefox() {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: engineBinaries.firefox,
    headless: true,
  });
  return {
    name: 'firefox',
    version: () => browser.version(),
    async open(url, { width = 1400, height = 1000, ratio = 1 } = {}) {
      const page = await browser.newPage();
      await page.setViewport({ width, height, deviceScaleFactor: ratio });
      const tab = new FirefoxTab(page);
      await tab.goto(url);
      return tab;
    },
    close: () => browser.close(),
  };
}

class ChromiumTab extends Tab {
  constructor(context, page) {
    super();
    this.context = context;
    this.page = page;
  }

  evaluate(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

  press(key) {
    return this.page.keyboard.press(key);
  }

  click(selector) {
    return this.page.click(selector);
  }

  async screenshotBytes() {
    return this.page.screenshot();
  }

  close() {
    return this.context.close();
  }
}

// Chromium as the other browser tests run it (browser.mjs), for the
// checks the three engines share.
export async function launchChromium() {
  const browser = await launch();
  return {
    name: 'chromium',
    version: async () => browser.version(),
    async open(url, { width = 1400, height = 1000, ratio = 1 } = {}) {
      const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: ratio });
      const page = await context.newPage();
      await page.goto(url);
      return new ChromiumTab(context, page);
    },
    close: () => browser.close(),
  };
}

// WebDriver's own code points for the keys with names.
const keyNames = { Enter: '\uE007', Escape: '\uE00C', Tab: '\uE004', Shift: '\uE008', Space: '\uE00D' };

// A WebDriver session over HTTP: the few commands the tab makes. A refusal
// comes back as an error with WebDriver's reason.
class WebDriver {
  static async start(server, capabilities) {
    const driver = new WebDriver(server);
    const { sessionId, capabilities: got } = await driver.command('POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    driver.path = `/session/${sessionId}`;
    driver.capabilities = got;
    return driver;
  }

  constructor(server) {
    this.server = server;
    this.path = '';
  }

  async command(method, command, body) {
    const response = await fetch(`${this.server}${this.path}${command}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await response.json();
    if (!response.ok || value?.error) {
      throw new Error(`WebDriver ${method} ${command}: ${value?.error ?? response.status}: ${value?.message ?? ''}`);
    }
    return value;
  }

  executeAsync(script, arg) {
    return this.command('POST', '/execute/async', { script, args: [arg ?? null] });
  }

  get(url) {
    return this.command('POST', '/url', { url });
  }

  refresh() {
    return this.command('POST', '/refresh', {});
  }

  screenshot() {
    return this.command('GET', '/screenshot');
  }

  setWindowRect(rect) {
    return this.command('POST', '/window/rect', rect);
  }

  setTimeouts(timeouts) {
    return this.command('POST', '/timeouts', timeouts);
  }

  findElement(css) {
    return this.command('POST', '/element', { using: 'css selector', value: css });
  }

  // One input source's actions.
  perform(source) {
    return this.command('POST', '/actions', { actions: [source] });
  }

  quit() {
    return this.command('DELETE', '');
  }
}

class WebKitTab extends Tab {
  constructor(driver) {
    super();
    this.driver = driver;
  }

  // The function runs in the page with one argument; its result, awaited,
  // comes back as JSON.
  async evaluate(fn, arg) {
    const got = await this.driver.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${fn})(arguments[0]))
         .then((value) => done({ value }), (e) => done({ error: String(e && e.stack || e) }));`, arg);
    if (got.error) throw new Error(got.error);
    return got.value;
  }

  goto(url) {
    return this.driver.get(url);
  }

  reload() {
    return this.driver.refresh();
  }

  // A key, or a chord as "Shift+Tab".
  press(key) {
    const keys = (key.length > 1 ? key.split('+') : [key]).map((k) => keyNames[k] ?? k);
    const actions = [...keys.map((value) => ({ type: 'keyDown', value })),
      ...[...keys].reverse().map((value) => ({ type: 'keyUp', value }))];
    return this.driver.perform({ type: 'key', id: 'keyboard', actions });
  }

  // The driver's pointer is a mouse: a click in the middle of the element,
  // held down `hold` ms.
  async click(selector, { hold = 0 } = {}) {
    const origin = await this.driver.findElement(selector);
    await this.driver.perform({
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', origin, x: 0, y: 0, duration: 100 }, { type: 'pointerDown', button: 0 },
        { type: 'pause', duration: hold }, { type: 'pointerUp', button: 0 }],
    });
  }

  tap(selector, options) {
    return this.click(selector, options);
  }

  async screenshotBytes() {
    return Buffer.from(await this.driver.screenshot(), 'base64');
  }

  close() {}
}

// An X server of its own for the test, on the first free display.
export async function startXvfb() {
  const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '2560x1600x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let stderr = '';
  x.stderr.on('data', (c) => (stderr += c));
  const display = await new Promise((resolve, reject) => {
    let out = '';
    x.stdio[3].on('data', (c) => {
      out += c;
      if (out.includes('\n')) resolve(`:${out.trim()}`);
    });
    x.on('error', (e) => reject(new Error(`cannot start Xvfb: ${e.message}`)));
    x.on('exit', (code) => reject(new Error(`Xvfb ended (${code}): ${stderr}`)));
  });
  return { display, stop: () => x.kill() };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// WebKitWebDriver and its MiniBrowser on an Xvfb screen; one session, one
// window, so each open() makes the window the viewport asked for. GTK's
// scale sets the device pixels per CSS pixel, for the whole session.
export async function launchWebKit({ ratio = 1 } = {}) {
  const x = await startXvfb();
  const port = await freePort();
  const service = spawn(engineBinaries.webkitDriver, [`--port=${port}`, '--host=127.0.0.1'], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, DISPLAY: x.display, GDK_SCALE: String(ratio) },
  });
  let log = '';
  service.stderr.on('data', (c) => (log += c));
  const stop = () => {
    service.kill();
    x.stop();
  };
  // A test run that ends without closing the engine leaves no browser behind.
  process.on('exit', stop);
  try {
    const server = `http://127.0.0.1:${port}`;
    await until('WebKitWebDriver', () => fetch(`${server}/status`).then((r) => r.ok, () => false), { timeout: 10000 });
    const driver = await WebDriver.start(server, {
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': { binary: engineBinaries.miniBrowser, args: ['--automation'] },
    });
    // With a time limit the driver keeps a timer of its own in the page
    // while a script runs, which the count of the page's timers would see.
    await driver.setTimeouts({ script: null });
    const tab = new WebKitTab(driver);
    return {
      name: 'webkit',
      version: async () => driver.capabilities.browserVersion,
      async open(url, { width = 1400, height = 1000, ratio: asked = ratio } = {}) {
        if (asked !== ratio) throw new Error(`a WebKit session at ${ratio} device pixels opens no tab at ${asked}`);
        await driver.get('about:blank');
        // The window's frame around the viewport, then the window that holds the viewport asked for.
        await driver.setWindowRect({ x: 0, y: 0, width, height });
        const inner = await tab.evaluate(() => [window.innerWidth, window.innerHeight]);
        await driver.setWindowRect({ width: 2 * width - inner[0], height: 2 * height - inner[1] });
        await tab.goto(url);
        return tab;
      },
      async close() {
        try {
          await driver.quit();
        } finally {
          stop();
        }
      },
    };
  } catch (e) {
    stop();
    throw new Error(`${e.message}\n${log}`);
  }
}

export const launchEngine = { chromium: launchChromium, firefox: launchFirefox, webkit: launchWebKit };
