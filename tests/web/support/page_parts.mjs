// The page's parts (web/page/) under node, with no browser: the parts
// named, in one scope as the build joins them, with the globals a test
// gives in place of the browser's; and a clock that runs their timers only
// when the test moves it on.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const partsDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../web/page');

// The names `wanted` as the parts `parts` define them.
export function pageParts(parts, wanted, globals = {}) {
  const source = parts.map((p) => readFileSync(path.join(partsDir, `${p}.js`), 'utf8')).join('\n');
  const body = `'use strict';\n${source}\nreturn { ${wanted.join(', ')} };`;
  return new Function(...Object.keys(globals), body)(...Object.values(globals));
}

// setTimeout, clearTimeout and performance.now on a clock of its own:
// advance(ms) runs each timer due by then, in the order they fall due.
export function fakeClock() {
  let now = 0;
  let last = 0;
  const timers = new Map();
  return {
    performance: { now: () => now },
    setTimeout(fn, ms = 0) {
      timers.set(++last, { at: now + Math.max(0, Number(ms) || 0), fn });
      return last;
    },
    clearTimeout(id) {
      timers.delete(id);
    },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let next = null;
        for (const [id, t] of timers) if (t.at <= end && (!next || t.at < next[1].at)) next = [id, t];
        if (!next) break;
        timers.delete(next[0]);
        now = next[1].at;
        next[1].fn();
      }
      now = end;
    },
    get now() {
      return now;
    },
    pending: () => timers.size,
  };
}

// A button as the parts use one: its listeners, its attributes, a press.
export class FakeButton extends EventTarget {
  attributes = {};
  setAttribute(name, value) {
    this.attributes[name] = String(value);
  }
  getAttribute(name) {
    return this.attributes[name] ?? null;
  }
  press() {
    this.dispatchEvent(new Event('click'));
  }
}
