// The lesson with a Japanese input method switched on, its keys as the
// browser reports them: while it composes (key "Process", keyCode 229,
// the key's place in `code`), and in full-width mode (Ａ, １). Either way
// Enter starts Q, the lesson's "a" takes a readout and "1" ends the motion.
// And the page holds nothing an input method would open its window over.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { sharedSession } from './support/browser.mjs';
import { walkLesson } from './support/lesson_walk.mjs';
import { openPage } from './support/probe.mjs';

const { server, browser } = await sharedSession();

const places = { '\r': 'Enter', a: 'KeyA', A: 'KeyA', 1: 'Digit1', 9: 'Digit9' };
const fullWidth = { A: 'Ａ', 1: '１', 9: '９' };

// How each mode reports a key of the lesson: the fields of its key events.
const modes = [
  ['composing', 'a', (key) => ({ key: 'Process', code: places[key], windowsVirtualKeyCode: 229 })],
  ['in full-width mode', 'A', (key) => key === '\r'
    ? { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' }
    : { key: fullWidth[key], code: places[key], text: fullWidth[key] }],
];

describe('with an input method on', { concurrency: true }, () => {
  for (const [name, readout, fields] of modes) {
    test(`${name}: the motion, a readout and "1"`, { timeout: 60000 }, async () => {
      const { page, errors, close } = await openPage(browser, server.url);
      try {
        const cdp = await page.context().newCDPSession(page);
        const press = async (key) => {
          assert.ok(key in places, `no key for ${JSON.stringify(key)}`);
          const event = fields(key);
          await cdp.send('Input.dispatchKeyEvent', { type: event.text ? 'keyDown' : 'rawKeyDown', ...event });
          await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...event, text: undefined });
        };
        await walkLesson(page, { waits: '\r', press, readout, stop: '1' });
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
});

// An editable element would have an input method open its window over the picture.
test('the page holds nothing to type text into', async () => {
  const { page } = await openPage(browser, server.url);
  await page.waitForFunction(() => Module.calledRun);
  const editable = await page.evaluate(() => [...document.querySelectorAll('body *')]
    .filter((el) => el.isContentEditable || el.matches('input, textarea, select')).map((el) => el.localName));
  assert.deepEqual(editable, []);
  await page.close();
});
