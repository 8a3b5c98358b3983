// The page's painter against the window's cases of scaling by area
// (cases.txt, which the window's test reads too): each case's frame shown,
// then its change, on a canvas that keeps what is put on it.
// Usage: node page_check.mjs FIT_JS CASES_TXT
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import assert from 'node:assert/strict';

const [fitJs, casesFile] = process.argv.slice(2);

// The cases, each as its lines of words by their first word.
function readCases(text) {
  const cases = [];
  for (const line of text.split('\n')) {
    if (line.trim() === '' || line.startsWith('#')) continue;
    const [word, ...rest] = line.trim().split(/\s+/);
    if (word === 'case') cases.push({ name: rest.join(' '), changes: [], pixels: [] });
    else if (word === 'pixel' || word === 'change') cases.at(-1)[`${word}s`].push(rest);
    else cases.at(-1)[word] = rest;
  }
  return cases;
}

class ImageData {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.data = new Uint8ClampedArray(width * height * 4);
  }
}

// A canvas whose context keeps each rectangle put on it, and the last.
function fakeCanvas() {
  const canvas = { width: 300, height: 150, screen: null, last: null };
  const context = {
    createImageData: (w, h) => new ImageData(w, h),
    putImageData(image, dx, dy, x, y, w, h) {
      if (!canvas.screen || canvas.screen.length !== canvas.width * canvas.height) {
        canvas.screen = new Uint32Array(canvas.width * canvas.height);
      }
      const from = new Uint32Array(image.data.buffer);
      for (let v = y; v < y + h; ++v) {
        for (let u = x; u < x + w; ++u) canvas.screen[v * canvas.width + u] = from[v * image.width + u];
      }
      canvas.last = { x, y, w, h };
    },
  };
  canvas.getContext = () => context;
  return canvas;
}

// 0xRRGGBB as the RGBA bytes' little-endian word, and back.
const word = (rgb) => (0xff000000 | ((rgb & 0xff) << 16) | (rgb & 0xff00) | (rgb >> 16)) >>> 0;
const rgb = (w) => ((w & 0xff) << 16) | (w & 0xff00) | ((w >> 16) & 0xff);
const hex = (n) => n.toString(16).padStart(6, '0');

const context = vm.createContext({ ImageData });
vm.runInContext(readFileSync(fitJs, 'utf8'), context);
const cases = readCases(readFileSync(casesFile, 'utf8'));
assert.ok(cases.length > 0, 'no cases');
const wrong = [];
for (const c of cases) {
  const [w, h] = c.scale.map(Number);
  const frame = new Uint32Array(640 * 400).fill(word(parseInt(c.frame[0], 16)));
  const canvas = fakeCanvas();
  const painter = context.picturePainter(canvas);
  painter.show(new Uint8Array(frame.buffer), 0, 400);
  painter.size(w, h);
  for (const change of c.changes) {
    const [cx, cy, cw, ch] = change.slice(0, 4).map(Number);
    for (let y = cy; y < cy + ch; ++y) frame.fill(word(parseInt(change[4], 16)), y * 640 + cx, y * 640 + cx + cw);
    canvas.last = null;
    // As the program gives a change: its rows whole, and its columns.
    painter.show(new Uint8Array(frame.buffer, cy * 640 * 4, ch * 640 * 4), cy, ch, cx, cx + cw);
  }
  const touched = c.touched.map(Number);
  const got = canvas.last ? [canvas.last.x, canvas.last.y, canvas.last.w, canvas.last.h] : null;
  if (JSON.stringify(got) !== JSON.stringify(touched)) {
    wrong.push(`${c.name}: painted ${JSON.stringify(got)} anew where the change reaches ${JSON.stringify(touched)}`);
  }
  for (const [u, v, want] of c.pixels) {
    const seen = hex(rgb(canvas.screen[Number(v) * w + Number(u)]));
    if (seen !== want) wrong.push(`${c.name}: (${u}, ${v}) is ${seen}, not ${want}`);
  }
}
assert.deepEqual(wrong, [], "the page's picture is not the window's");
console.log(`the page's painter scales as the window does in ${cases.length} cases`);
