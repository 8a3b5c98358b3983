// The other way out: a readout typed with Shift+A, any key after the
// closing texts, "1" at the quit prompt; the page then shows the cleared
// screen the lesson left, takes no more keys, leaves nothing running, and
// starts again on Enter.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { expectCanvas } from './support/assertions.mjs';
import { session } from './support/browser.mjs';
import { typing, walkLesson } from './support/lesson_walk.mjs';
import { openPage } from './support/probe.mjs';
import { reference } from './support/reference.mjs';

test('a readout with Shift+A, any key after the closing texts, "1" at the quit prompt', { timeout: 120000 }, () =>
  session(async ({ server, browser }) => {
    const { page, errors } = await openPage(browser, server.url);
    await walkLesson(page, { waits: '\rx1', press: typing(page), readout: 'A' });

    await page.keyboard.press('a');
    assert.equal(await page.evaluate(() => Module.lessonKeys.length), 0, 'the page still takes keys after the end');
    // The offer to start again has the focus: Enter takes it.
    const base = await reference(['--waits', '']);
    await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
    await expectCanvas(page, base.palette, base.settled(1), 'the start screen after starting again');
    assert.deepEqual(errors, []);
  }));
