// Which key presses reach the program as which bytes, through the page's
// key handling and the web backend, in the tests' key_echo program: the
// keyboard's keys, other layouts' and an input method's, where the focus
// is, and several presses between two looks of the program.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { sharedSession } from './support/browser.mjs';
import { echoed, echoPages } from './support/key_echo.mjs';

const { server, browser } = await sharedSession();
const echoPage = echoPages(server, browser);

describe('keys', () => {
  // Real key presses on the keyboard Playwright models (US layout).
  const pressed = [
    ['Enter', ['0d']],
    ['Escape', ['1b']],
    ['Backspace', ['08']],
    ['ArrowUp', ['1e']],
    ['ArrowDown', ['1f']],
    ['ArrowRight', ['1c']],
    ['ArrowLeft', ['1d']],
    ['a', ['61']],
    ['Shift+A', ['41']],
    ['Space', ['20']],
    ['Digit1', ['31']],
    ['Shift+Digit1', ['21']],
    ['NumpadMultiply', ['2a']],
    ['NumpadEnter', ['0d']],
    // Keys that type no character, as their codes.
    ['Delete', ['7f']],
    ['Insert', ['0052']],
    ['Home', ['0047']],
    ['PageDown', ['0051']],
    ['F2', ['003c']],
    ['F10', ['0044']],
    // Modifiers alone, and the browser's keys and shortcuts; Tab moves the focus.
    ['Tab', []],
    ['Shift+Tab', []],
    ['Shift', []],
    ['CapsLock', []],
    ['F5', []],
    ['F12', []],
    ['Control+a', []],
    ['Alt+a', []],
    ['Meta+a', []],
  ];
  // Characters of other layouts and input methods, as the page's key
  // events report them: a key, or the event's fields; keyCode 229 is an
  // input method's "still composing".
  const reported = [
    ['あ', ['82a0']],
    ['ｱ', ['b1']],
    ['円', ['897e']],
    ['€', ['0000']], // not in Shift-JIS: a key all the same
    ['😀', ['0000']],
    ['AudioVolumeUp', ['0000']],
    ['Dead', []],
    ['Unidentified', []],
    // An input method in full-width mode: the lesson's keys as their half-width ones.
    ['Ａ', ['41']],
    ['ａ', ['61']],
    ['１', ['31']],
    ['９', ['39']],
    ['！', ['21']],
    // Composing: read by the key's place, whatever the key says.
    [{ key: 'Process', code: 'KeyA' }, ['61']],
    [{ key: 'Process', code: 'KeyA', shiftKey: true }, ['41']],
    [{ key: 'Process', code: 'Digit1' }, ['31']],
    [{ key: 'Process', code: 'Numpad9' }, ['39']],
    [{ key: 'Process', code: 'Enter' }, ['0d']],
    [{ key: 'Process', code: 'Minus' }, ['0000']], // some key, for "any key"
    [{ key: 'Unidentified', code: 'Digit9', keyCode: 229 }, ['39']],
    [{ key: 'あ', code: 'KeyA', isComposing: true }, ['61']],
    [{ key: 'Process', code: '' }, []],
    // The input method's own switches.
    [{ key: 'Zenkaku', code: 'Backquote' }, []],
    [{ key: 'Hankaku', code: 'Backquote' }, []],
    [{ key: 'KanaMode', code: 'KanaMode' }, []],
    [{ key: 'Process', code: 'Lang1' }, []],
    // Tab, wherever it comes from, moves the focus: composing, or Shift+Tab as WebKitGTK can report it.
    [{ key: 'Process', code: 'Tab' }, []],
    [{ key: 'Unidentified', code: 'Tab', shiftKey: true }, []],
  ];

  test('each key press gives its byte or code, or nothing', async () => {
    const { page, errors } = await echoPage();
    const got = [];
    for (const [key] of pressed) {
      await page.focus('#screen');
      got.push([key, await echoed(page, () => page.keyboard.press(key))]);
    }
    for (const [fields] of reported) {
      const press = () => page.evaluate((f) => {
        const { keyCode, ...init } = typeof f === 'string' ? { key: f } : f;
        const event = new KeyboardEvent('keydown', init);
        if (keyCode) Object.defineProperty(event, 'keyCode', { value: keyCode });
        window.dispatchEvent(event);
      }, fields);
      got.push([fields, await echoed(page, press)]);
    }
    assert.deepEqual(got, [...pressed, ...reported]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // Where the focus is: Enter and Space press a button that has it, and
  // reach the lesson only from the picture; any other key reaches the
  // lesson from anywhere. [focused, key pressed, what the program reads]
  const whereFocused = [
    ['#screen', 'Enter', ['0d']],
    ['#screen', 'Space', ['20']],
    ['#keys [data-key="a"]', 'Enter', ['41']],
    ['#keys [data-key="a"]', 'Space', ['41']],
    ['#keys [data-key="1"]', 'NumpadEnter', ['31']],
    ['#keys [data-key="9"]', 'a', ['61']],
    ['#keys [data-key="9"]', 'Escape', ['1b']],
    ['#keys [data-key="enter"]', 'Digit1', ['31']],
    ['body', 'Enter', ['0d']],
  ];
  test('Enter and Space press the button that has the focus; every other key is the lesson\'s', async () => {
    const { page, errors } = await echoPage();
    const got = [];
    for (const [target, key] of whereFocused) {
      await page.evaluate((t) => (t === 'body' ? document.activeElement.blur() : document.querySelector(t).focus()),
        target);
      got.push([target, key, await echoed(page, () => page.keyboard.press(key))]);
    }
    assert.deepEqual(got, whereFocused);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // A key an input method takes, as the browser itself reports it.
  test('a press the input method holds reaches the program by its place on the keyboard', async () => {
    const { page, errors } = await echoPage();
    const cdp = await page.context().newCDPSession(page);
    const composing = async (code, modifiers = 0) => {
      for (const type of ['rawKeyDown', 'keyUp']) {
        await cdp.send('Input.dispatchKeyEvent', { type, key: 'Process', code, windowsVirtualKeyCode: 229, modifiers });
      }
    };
    const got = await echoed(page, async () => {
      await composing('KeyA');
      await composing('KeyA', 8); // with Shift
      await composing('Digit9');
      await composing('Enter');
    });
    assert.deepEqual(got, ['61', '41', '39', '0d']);
    assert.deepEqual(errors, []);
    await page.close();
  });


  // Several presses between two looks of the program: what the key buffer keeps.
  const bursts = [
    ['a repeat joins an empty buffer', [['b', true]], ['62']],
    ['a repeat does not pile up behind a waiting key', [['b', false], ['c', true], ['d', true]], ['62']],
    ['new presses queue in order', [['b', false], ['c', false], ['d', false]], ['62', '63', '64']],
    ['a full buffer drops the rest', [...'abcdefghijklmnopqrst'].map((k) => [k, false]),
      [...'abcdefghijklmnop'].map((k) => k.charCodeAt(0).toString(16))],
  ];
  for (const [name, presses, expected] of bursts) {
    test(name, async () => {
      const { page } = await echoPage();
      const got = await echoed(page, () =>
        page.evaluate((list) => {
          for (const [key, repeat] of list) window.dispatchEvent(new KeyboardEvent('keydown', { key, repeat }));
        }, presses));
      assert.deepEqual(got, expected);
      await page.close();
    });
  }
});
