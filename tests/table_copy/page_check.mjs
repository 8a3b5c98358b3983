// The page's table text (its copy control's) against the fixture the
// window's Ctrl+C is held to: the same screen gives the same text.
// Usage: node page_check.mjs COPY_JS FIXTURE_DIR
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import assert from 'node:assert/strict';

const [copyJs, fixtures] = process.argv.slice(2);
const context = vm.createContext({});
vm.runInContext(readFileSync(copyJs, 'utf8'), context);
const lines = readFileSync(join(fixtures, 'screen.txt'), 'utf8')
  .split('\n')
  .filter((line) => line !== '')
  .map((line) => line.split('\t'));
const want = readFileSync(join(fixtures, 'copy.tsv'), 'utf8');
const rows = context.tableText(lines);
assert.ok(rows, 'the page finds no table on the fixture screen');
assert.equal(rows.join(''), want);
// With no readout yet, only the header: the page says so instead of copying.
const bare = lines.map((line) => (line[0] === '時間' || line[0] === '面積' ? [line[0]] : line));
assert.equal(context.tableText(bare).length, 1);
console.log(`the page's table text is the fixture's (${rows.length - 1} readouts)`);
