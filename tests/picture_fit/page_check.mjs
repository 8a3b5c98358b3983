// The page's picture box against the window's cases (cases.tsv, which the
// window's test reads too): the same room gives the same box.
// Usage: node page_check.mjs FIT_JS CASES_TSV
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import assert from 'node:assert/strict';

const [fitJs, casesFile] = process.argv.slice(2);
const context = vm.createContext({});
vm.runInContext(readFileSync(fitJs, 'utf8'), context);
const rows = readFileSync(casesFile, 'utf8')
  .split('\n')
  .filter((line) => line.trim() !== '' && !line.startsWith('#'))
  .map((line) => line.trim().split(/\s+/).map(Number));
assert.ok(rows.length > 0, 'no cases');
const wrong = [];
for (const [w, h, scale, x, y, width, height] of rows) {
  const got = context.pictureBox(w, h);
  const want = { scale, x, y, width, height };
  if (JSON.stringify({ ...got }) !== JSON.stringify(want)) {
    wrong.push(`${w} x ${h}: ${JSON.stringify(got)} where the window has ${JSON.stringify(want)}`);
  }
}
assert.deepEqual(wrong, [], 'the page fits the picture otherwise than the window');
console.log(`the page's picture box is the window's in ${rows.length} rooms`);
