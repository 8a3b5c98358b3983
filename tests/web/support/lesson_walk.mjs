// A walk through a lesson on the page, each moment held against the
// headless frame of the same moment, readouts found by the step that read
// them.
import assert from 'node:assert/strict';
import { describeDifference, expectCanvas, expectEnded } from './assertions.mjs';
import { capture, captureUntil } from './probe.mjs';
import { reference } from './reference.mjs';

// Presses `count` readouts with press(key) during the first motion and
// finds the step that read each. Before each the canvas must show the
// frames of the headless run with the readouts so far, in order; the first
// frame after it that is none of them must be a frame of a headless run
// whose key (`byte`) was read at some step k as well. The step is the
// page's timing, so k is searched near the last step seen. The presses are
// ten steps apart, all well within the motion.
async function readoutsInMotion(page, base, { press, key, byte, waits, count }) {
  const palette = base.palette;
  let run = base;
  const pollKeys = [];
  let after = 0;
  for (let n = 1; n <= count; ++n) {
    const plain = new Map(run.pollFrames(1).map((f) => [f.hash, f]));
    const steps = [];
    const note = (shot) => {
      const frame = plain.get(shot.hash);
      if (frame) steps.push(frame.poll);
      return frame;
    };
    const first = await captureUntil(page, palette, (s) => note(s)?.poll >= after + 10, { timeout: 10000 });
    assert.ok(first, `readout ${n}: the canvas showed no step of the motion after step ${after + 10} (steps seen: ${
      steps.join(' ')})`);
    await press(key);
    let shot = null;
    for (const stop = Date.now() + 5000; !shot && Date.now() < stop;) {
      const s = await capture(page, palette, true);
      if (!note(s)) shot = s;
    }
    assert.ok(shot, `readout ${n}: no frame after the press differed from the motion's steps`);
    assert.deepEqual(steps, [...steps].sort((a, b) => a - b), `readout ${n}: the motion's steps came out of order`);
    const last = steps[steps.length - 1];
    let found = null;
    for (let k = last; k <= last + 8 && !found; ++k) {
      const keys = [...pollKeys, `${k}:${byte}`];
      const candidate = await reference(['--waits', waits, ...keys.flatMap((pk) => ['--poll-key', pk])]);
      if (candidate.pollFrames(1).some((f) => f.hash === shot.hash)) found = { run: candidate, step: k };
    }
    if (!found) {
      const near = run.pollFrames(1).find((f) => f.poll === last + 1) || plain.get(first.hash);
      assert.fail(`readout ${n}: the frame after the press is no headless frame with a readout from step ${last} to ${
        last + 8}; against the step ${near.poll}: ${describeDifference(shot.pixels, near.pixels)}`);
    }
    run = found.run;
    pollKeys.push(`${found.step}:${byte}`);
    after = found.step;
  }
  return run;
}

// What each wait of a lesson shows, by the count of waits before it.
const moments = ['the start screen', 'the closing texts', 'the quit prompt'];

// Walks the page through a lesson, each moment held against the headless
// frame of the same moment. press(key, wait) types a key into the page (a
// character of `waits` or `readout`, "\r" for Enter; `wait` counts the
// waits from 1) by whatever means the test has (the keyboard, taps).
// `waits` are the keys typed at the waits for a key, the first starting the
// motion; during that motion, `readouts` presses of `readout` each take a
// readout. `stop`, when given, is typed in the motion the last of `waits`
// started, and ends the lesson there; otherwise the last of `waits` ends
// it. moment(name) runs at each moment: every wait, in the motion, at the
// end. Returns the headless run with the page's readouts.
export async function walkLesson(page, { waits, press, readout = 'a', readouts = 1, stop = null,
  moment = async () => {} }) {
  const base = await reference(['--waits', waits]);
  const palette = base.palette;
  let run = base;
  for (let i = 0; i < waits.length; ++i) {
    const what = `${moments[i % moments.length]}${i >= moments.length ? ' again' : ''}`;
    // The first motion lasts 20 s before the closing texts.
    await expectCanvas(page, palette, run.settled(i + 1), what, i === 1 ? 30000 : 10000);
    await moment(what);
    await press(waits[i], i + 1);
    if (i === 0) {
      if (readouts) {
        run = await readoutsInMotion(page, base, { press: (k) => press(k, 1), key: readout, byte: readout, waits,
          count: readouts });
      } else {
        const steps = new Set(base.pollFrames(1).map((f) => f.hash));
        const shown = await captureUntil(page, palette, (s) => steps.has(s.hash));
        assert.ok(shown, 'the canvas showed no step of the motion');
      }
      await moment('the motion');
    }
  }
  if (stop) {
    // A step of the motion, then `stop`: the motion ends at a later step before its last.
    const steps = run.pollFrames(waits.length);
    const motion = new Map(steps.map((f) => [f.hash, f]));
    const before = await captureUntil(page, palette, (s) => motion.get(s.hash)?.poll >= steps[0].poll + 5);
    assert.ok(before, `the canvas showed no step of the motion after ${moments[(waits.length - 1) % moments.length]}`);
    await moment('the motion');
    await press(stop, waits.length + 1);
    await expectEnded(page);
    const last = await capture(page, palette, true);
    const stopped = motion.get(last.hash);
    assert.ok(stopped, `the canvas after "${stop}" is no step of the motion: ${
      describeDifference(last.pixels, motion.get(before.hash).pixels)}`);
    assert.ok(stopped.poll >= motion.get(before.hash).poll, 'the canvas went back to an earlier step');
    assert.ok(stopped.poll < steps[steps.length - 1].poll, `"${stop}" did not end the motion before its last step`);
  } else {
    await expectEnded(page);
    assert.equal(run.end.how, 'ended', 'the headless run did not end');
    await expectCanvas(page, palette, run.end, 'the screen the lesson left', 1000);
  }
  await moment('the end');
  return run;
}

// press() for walkLesson on the keyboard: Enter for "\r", Shift for a capital.
export const typing = (page) => (key) =>
  page.keyboard.press(key === '\r' ? 'Enter' : /^[A-Z]$/.test(key) ? `Shift+${key}` : key);
