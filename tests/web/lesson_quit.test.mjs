// The other way out: a readout typed with Shift+A, any key after the
// closing texts, "1" at the quit prompt; the page then shows the cleared
// screen the lesson left, takes no more keys, leaves nothing running, and
// starts again on Enter.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { expectCanvas, expectEnded, openPage, readoutInMotion, reference, session } from './harness.mjs';

const WAITS = '\rx1';

test('a readout with Shift+A, any key after the closing texts, "1" at the quit prompt', { timeout: 120000 }, () =>
  session(async ({ server, browser }) => {
    const base = await reference(['--waits', WAITS]);
    const palette = base.palette;
    const { page, errors } = await openPage(browser, server.url);

    await expectCanvas(page, palette, base.settled(1), 'the start screen');
    await page.keyboard.press('Enter');
    const { run, step } = await readoutInMotion(page, base, { press: 'Shift+A', byte: 'A', waits: WAITS });
    await expectCanvas(page, palette, run.settled(2), `the closing texts with the readout of step ${step}`, 30000);
    await page.keyboard.press('x');
    await expectCanvas(page, palette, run.settled(3), 'the quit prompt');
    await page.keyboard.press('1');
    await expectEnded(page);
    assert.equal(run.end.how, 'ended');
    await expectCanvas(page, palette, run.end, 'the screen the lesson left', 1000);

    await page.keyboard.press('a');
    assert.equal(await page.evaluate(() => Module.lessonKeys.length), 0, 'the page still takes keys after the end');
    // The offer to start again has the focus: Enter takes it.
    await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
    await expectCanvas(page, palette, base.settled(1), 'the start screen after starting again');
    assert.deepEqual(errors, []);
  }));
