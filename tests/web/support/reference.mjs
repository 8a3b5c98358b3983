// The headless program's output, the frames the page is held against:
// web_reference's records of a run, and the lesson's glyphs.
import { createHash } from 'node:crypto';
import { paths } from './paths.mjs';
import { output } from './shared.mjs';

export const WIDTH = 640;
export const HEIGHT = 400;

export const hashOf = (pixels) => createHash('sha256').update(pixels).digest('hex');

// Runs web_reference; its records, each with kind, its numbers and pixels,
// and the arguments it ran with.
export async function reference(args) {
  const data = await output(paths.reference, args);
  const size = WIDTH * HEIGHT;
  let at = data.indexOf(10) + 1;
  const palette = [];
  for (let i = 0; i < 16; ++i, at += 3) palette.push((data[at] << 16) | (data[at + 1] << 8) | data[at + 2]);
  const records = [];
  while (at < data.length) {
    const end = data.indexOf(10, at);
    const [kind, ...rest] = data.subarray(at, end).toString().split(' ');
    const pixels = data.subarray(end + 1, end + 1 + size);
    at = end + 1 + size;
    const r = { kind, pixels, hash: hashOf(pixels) };
    if (kind === 'frame') {
      r.by = rest[0];
      [r.poll, r.wait, r.checks] = rest.slice(1).map(Number);
    }
    else if (kind === 'settled') [r.wait, r.checks] = rest.map(Number);
    else [r.how, r.checks] = [rest[0], Number(rest[1])];
    records.push(r);
  }
  return {
    args,
    palette,
    records,
    settled: (n) => records.find((r) => r.kind === 'settled' && r.wait === n),
    // The frames the polls showed after the key that ended the Nth wait (a motion's steps).
    pollFrames: (n) => records.filter((r) => r.kind === 'frame' && r.by === 'poll' && r.wait === n),
    end: records[records.length - 1],
  };
}

// The glyphs the lesson's screen shows for the characters of `text`
// (web_reference --glyphs): a map from each character to its rows of # and .
export async function glyphs(text) {
  const lines = (await output(paths.reference, ['--glyphs', text])).toString().split('\n');
  const map = new Map();
  for (const c of text) {
    const [, width] = lines.shift().split(' ');
    map.set(c, lines.splice(0, 16).map((row) => row.slice(0, Number(width))));
  }
  return map;
}
