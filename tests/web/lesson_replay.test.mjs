// One whole run in the page, each moment held against the headless frame
// of the same moment: the start screen, a readout typed with "a" during
// the motion, the closing texts, the quit prompt, "9" for the lesson
// again, "1" in the second motion, and the page's offer to start again.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { expectCanvas } from './support/assertions.mjs';
import { session } from './support/browser.mjs';
import { typing, walkLesson } from './support/lesson_walk.mjs';
import { openPage } from './support/probe.mjs';
import { reference } from './support/reference.mjs';

test('a readout with "a", the quit prompt, "9" again and "1" during the second motion', { timeout: 120000 }, () =>
  session(async ({ server, browser }) => {
    const { page, errors } = await openPage(browser, server.url);
    await walkLesson(page, { waits: '\r\r9\r', press: typing(page), readout: 'a', stop: '1' });

    const base = await reference(['--waits', '']);
    await Promise.all([page.waitForNavigation(), page.click('#again')]);
    await expectCanvas(page, base.palette, base.settled(1), 'the start screen after starting again');
    assert.deepEqual(errors, []);
  }));
