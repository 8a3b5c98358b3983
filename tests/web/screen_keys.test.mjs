// The keys on the screen and a tap on the picture, in the tests' key_echo
// program: what each means of pressing them types, where the focus stays,
// and the mouse buttons that press nothing.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { sharedSession } from './support/browser.mjs';
import { echoed, echoPages } from './support/key_echo.mjs';

const { server, browser } = await sharedSession();
const echoPage = echoPages(server, browser);

describe('the keys on the screen', () => {
  // The keys on the screen and the picture, pressed by each means a browser
  // has: each types its key once, and leaves the focus on the picture, so
  // that Enter on the keyboard is one Enter still.
  const means = [
    ['a mouse', {}, (page, target) => page.click(target)],
    ['a finger', { hasTouch: true, isMobile: true }, (page, target) => page.tap(target)],
    ['a click with no pointer before it, as a driver may send', {},
      (page, target) => page.evaluate((t) => document.querySelector(t).click(), target)],
  ];
  for (const [name, options, press] of means) {
    test(`the keys on the screen and a tap on the picture, by ${name}`, async () => {
      const context = await browser.newContext(options);
      try {
        const { page, errors } = await echoPage(context);
        const targets = ['enter', 'a', '1', '9'].map((k) => `#keys [data-key="${k}"]`);
        const focused = [];
        const got = await echoed(page, async () => {
          for (const target of ['#screen', ...targets]) {
            await press(page, target);
            if (await page.evaluate(() => document.activeElement.id !== 'screen')) focused.push(target);
          }
        });
        assert.deepEqual(got, ['0d', '0d', '41', '31', '39']);
        assert.deepEqual(focused, [], 'keys that took the focus from the picture');
        assert.deepEqual(await echoed(page, () => page.keyboard.press('Enter')), ['0d']);
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }

  test('the other mouse buttons press no key', async () => {
    const { page } = await echoPage();
    const got = await echoed(page, async () => {
      await page.click('#keys [data-key="a"]', { button: 'right' });
      await page.click('#screen', { button: 'middle' });
    });
    assert.deepEqual(got, []);
    await page.close();
  });
});
