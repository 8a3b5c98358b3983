// The lesson with a Japanese input method switched on, its keys as the
// browser reports them: while it composes (key "Process", keyCode 229,
// the key's place in `code`), and in full-width mode (Ａ, １). Either way
// Enter starts Q, the lesson's "a" takes a readout and "1" ends the motion.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openPage, session, walkLesson } from './assertions.mjs';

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
    test(`${name}: the motion, a readout and "1"`, { timeout: 60000 }, () =>
      session(async ({ server, browser }) => {
        const { page, errors } = await openPage(browser, server.url);
        const cdp = await page.context().newCDPSession(page);
        const press = async (key) => {
          assert.ok(key in places, `no key for ${JSON.stringify(key)}`);
          const event = fields(key);
          await cdp.send('Input.dispatchKeyEvent', { type: event.text ? 'keyDown' : 'rawKeyDown', ...event });
          await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...event, text: undefined });
        };
        await walkLesson(page, { waits: '\r', press, readout, stop: '1' });
        assert.deepEqual(errors, []);
      }));
  }
});
