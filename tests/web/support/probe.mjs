// The probe the page runs before its own scripts, and what the tests read
// through it: the canvas as palette indices, and the boxes of the page's
// canvas, stage and texts.
import { hashOf } from './reference.mjs';
import { openProbed } from './shared.mjs';

// Runs in the page before its own scripts: reads the canvas back as palette
// indices, keeps count of the timers still to fire, and keeps the errors the
// page met. Self-contained, so that a test server can also set its source in
// front of the page's scripts (for drivers that cannot run a script first).
export function pageProbe() {
  const pending = new Set();
  const errors = [];
  const setTimeout0 = window.setTimeout.bind(window);
  const clearTimeout0 = window.clearTimeout.bind(window);
  window.setTimeout = (fn, ms, ...rest) => {
    const id = setTimeout0((...a) => {
      pending.delete(id);
      if (typeof fn === 'function') fn(...a);
    }, ms, ...rest);
    pending.add(id);
    return id;
  };
  window.clearTimeout = (id) => {
    pending.delete(id);
    clearTimeout0(id);
  };
  const setInterval0 = window.setInterval.bind(window);
  const clearInterval0 = window.clearInterval.bind(window);
  window.setInterval = (...a) => {
    const id = setInterval0(...a);
    pending.add(id);
    return id;
  };
  window.clearInterval = (id) => {
    pending.delete(id);
    clearInterval0(id);
  };
  const raf0 = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (fn) => {
    const id = raf0((t) => {
      pending.delete(`raf${id}`);
      fn(t);
    });
    pending.add(`raf${id}`);
    return id;
  };

  window.addEventListener('error', (e) => errors.push(String(e.message)));
  window.addEventListener('unhandledrejection', (e) => errors.push(String(e.reason)));
  const consoleError = console.error.bind(console);
  console.error = (...a) => {
    errors.push(a.join(' '));
    consoleError(...a);
  };

  window.__probe = {
    errors,
    pendingTimers: () => pending.size,
    // Palette index of every pixel of the frame the page last showed (at
    // the lesson's size, whatever the canvas's); 255 for a colour not in
    // the palette.
    indices(palette) {
      const { data, width, height } = window.Module.lessonFrame();
      const index = new Map(palette.map((rgb, i) => [rgb, i]));
      const out = new Uint8Array(width * height);
      for (let i = 0, p = 0; i < out.length; ++i, p += 4) {
        const v = index.get((data[p] << 16) | (data[p + 1] << 8) | data[p + 2]);
        out[i] = v === undefined ? 255 : v;
      }
      return out;
    },
    async hash(palette) {
      const digest = await crypto.subtle.digest('SHA-256', this.indices(palette));
      return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
    },
    pixels(palette) {
      let s = '';
      const bytes = this.indices(palette);
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(s);
    },
  };
}

// A page of `url` with the probe, in a browser (at the given viewport) or a context.
export function openPage(browserOrContext, url, viewport = { width: 1400, height: 1000 }) {
  return openProbed(browserOrContext, url, [pageProbe], { options: { viewport }, consoleErrors: true });
}

// The canvas as it is now: its hash, and with `full` its palette indices.
export async function capture(page, palette, full = false) {
  if (!full) return { hash: await page.evaluate((p) => window.__probe.hash(p), palette) };
  const pixels = Buffer.from(await page.evaluate((p) => window.__probe.pixels(p), palette), 'base64');
  return { hash: hashOf(pixels), pixels };
}

// The boxes of the canvas, the stage and every text or control shown, in
// CSS pixels, and the pairs of them that overlap (one inside the other aside).
export function layout(page) {
  return page.evaluate(async () => {
    // Whatever a resize sets off has run by the second frame.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    const name = (el) => (el.id ? `#${el.id}` : el.dataset.key ? `[data-key=${el.dataset.key}]` : el.localName);
    // A canvas's own content is never drawn (the picture's description).
    const shown = [...document.querySelectorAll('h1, p, button')]
      .filter((el) => !el.closest('canvas') && el.getClientRects().length &&
        el.checkVisibility({ visibilityProperty: true }));
    const clashes = [];
    for (const [i, a] of shown.entries()) {
      for (const b of shown.slice(i + 1)) {
        if (a.contains(b) || b.contains(a)) continue;
        const p = a.getBoundingClientRect(), q = b.getBoundingClientRect();
        if (p.left < q.right - 0.01 && q.left < p.right - 0.01 && p.top < q.bottom - 0.01 && q.top < p.bottom - 0.01) {
          clashes.push(`${name(a)} and ${name(b)}`);
        }
      }
    }
    return {
      ratio: window.devicePixelRatio,
      scroll: { x: window.scrollX, y: window.scrollY },
      viewport: { width: document.documentElement.clientWidth, height: window.innerHeight },
      canvas: box(document.getElementById('screen')),
      stage: box(document.getElementById('stage')),
      texts: shown.map((el) => ({ what: name(el), ...box(el) })),
      clashes,
    };
  });
}

// Captures the canvas until `accept(shot)` holds; the last shot otherwise.
export async function captureUntil(page, palette, accept, { timeout = 10000, every = 30 } = {}) {
  const stop = Date.now() + timeout;
  for (;;) {
    const shot = await capture(page, palette);
    if (accept(shot)) return shot;
    if (Date.now() > stop) return null;
    await new Promise((r) => setTimeout(r, every));
  }
}
