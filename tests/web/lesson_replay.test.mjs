// One whole run in the page, each moment held against the headless frame
// of the same moment: the start screen, a readout typed with "a" during
// the motion, the closing texts, the quit prompt, "9" for the lesson
// again, "1" in the second motion, and the page's offer to start again.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { capture, captureUntil, describeDifference, expectCanvas, expectEnded, openPage, readoutInMotion,
  reference, session } from './harness.mjs';

const WAITS = '\r\r9\r';

test('a readout with "a", the quit prompt, "9" again and "1" during the second motion', { timeout: 120000 }, () =>
  session(async ({ server, browser }) => {
    const base = await reference(['--waits', WAITS]);
    const palette = base.palette;
    const { page, errors } = await openPage(browser, server.url);

    await expectCanvas(page, palette, base.settled(1), 'the start screen');
    await page.keyboard.press('Enter');
    const { run, step } = await readoutInMotion(page, base, { press: 'a', byte: 'a', waits: WAITS });
    await expectCanvas(page, palette, run.settled(2), `the closing texts with the readout of step ${step}`, 30000);
    await page.keyboard.press('Enter');
    await expectCanvas(page, palette, run.settled(3), 'the quit prompt');
    await page.keyboard.press('9');
    await expectCanvas(page, palette, run.settled(4), 'the start screen again');

    await page.keyboard.press('Enter');
    const steps = run.pollFrames(4);
    const second = new Map(steps.map((f) => [f.hash, f]));
    const before = await captureUntil(page, palette, (s) => second.get(s.hash)?.poll >= steps[0].poll + 5);
    assert.ok(before, 'the canvas showed no step of the second motion');
    await page.keyboard.press('1');
    await expectEnded(page);
    const last = await capture(page, palette, true);
    const stopped = second.get(last.hash);
    assert.ok(stopped, `the canvas after "1" is no step of the second motion: ${
      describeDifference(last.pixels, second.get(before.hash).pixels)}`);
    assert.ok(stopped.poll >= second.get(before.hash).poll, 'the canvas went back to an earlier step');
    assert.ok(stopped.poll < steps[steps.length - 1].poll, '"1" did not end the motion before its last step');

    await Promise.all([page.waitForNavigation(), page.click('#again')]);
    await expectCanvas(page, palette, base.settled(1), 'the start screen after starting again');
    assert.deepEqual(errors, []);
  }));
