// The page's parts (web/page/) under node, with no browser: the parts
// named, in one scope and in the order the build joins them (their list,
// web/page/parts.txt), with the globals a test gives in place of the
// browser's; and a clock that runs their timers only when the test moves
// it on.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const partsDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../web/page');

// The parts' names in their list's order.
export function partOrder() {
  return readFileSync(path.join(partsDir, 'parts.txt'), 'utf8').split('\n').map((line) => line.trim())
    .filter((line) => line && !line.startsWith('#'));
}

// A part's source.
export const partSource = (name) => readFileSync(path.join(partsDir, `${name}.js`), 'utf8');

// The names `wanted` as the parts `parts` define them, joined in the list's order.
export function pageParts(parts, wanted, globals = {}) {
  const order = partOrder();
  for (const p of parts) if (!order.includes(p)) throw new Error(`${p} is not among the page's parts`);
  const source = order.filter((p) => parts.includes(p)).map(partSource).join('\n');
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
