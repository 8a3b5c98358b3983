// 表をコピー (web/page/copy.js) under node: the program's table text put on
// the clipboard, and what the control says for each outcome of the
// clipboard, the old copy command's included.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeButton, pageParts } from './page_parts.mjs';

describe('the control', () => {
  // The table's text as the program gives it.
  const text = '時間\t面積\n0.1\t1.0\n0.2\t2.0\n';
  const readouts = text;
  // A clipboard call that takes, refuses or is missing; an old copy
  // command that works, refuses, or throws.
  const clipboards = {
    takes: (got) => ({ writeText: async (t) => got.push(['call', t]) }),
    refuses: () => ({ writeText: () => Promise.reject(new Error('NotAllowedError')) }),
    throws: () => ({ writeText: () => { throw new TypeError('not here'); } }),
    missing: () => undefined,
  };
  function oldCommand(how, got) {
    const doc = new EventTarget();
    doc.execCommand = () => {
      if (how === 'throws') throw new Error('no');
      if (how === 'refuses') return false;
      const event = new Event('copy', { cancelable: true });
      event.clipboardData = { setData: (type, t) => got.push(['old', t, type]) };
      doc.dispatchEvent(event);
      return true;
    };
    return doc;
  }
  // [case, the table's text, the clipboard call, the old command, what was put where, what the note says]
  const cases = [
    ['by the clipboard call', readouts, 'takes', 'works', [['call', text]], '表をコピーしました（2回分）。'],
    ['refused there, by the old command', readouts, 'refuses', 'works', [['old', text, 'text/plain']],
      '表をコピーしました（2回分）。'],
    ['a call that throws, by the old command', readouts, 'throws', 'works', [['old', text, 'text/plain']],
      '表をコピーしました（2回分）。'],
    ['with no clipboard call', readouts, 'missing', 'works', [['old', text, 'text/plain']],
      '表をコピーしました（2回分）。'],
    ['refused by both', readouts, 'refuses', 'refuses', [], 'コピーできませんでした。'],
    ['with the old command throwing', readouts, 'missing', 'throws', [], 'コピーできませんでした。'],
    ['no readouts yet', '時間\t面積\n', 'takes', 'works', [], 'まだ数値がありません。'],
    ['no table on the screen', '', 'takes', 'works', [], '表が画面にありません。'],
  ];
  for (const [name, table, clipboard, old, put, words] of cases) {
    test(name, async () => {
      const got = [];
      const { copyControl } = pageParts(['controls', 'copy'], ['copyControl'], {
        navigator: { clipboard: clipboards[clipboard](got) }, document: oldCommand(old, got), window: {},
      });
      const button = new FakeButton();
      const said = [];
      copyControl(button, () => table, { say: (w) => said.push(w) });
      button.press();
      await new Promise((resolve) => setImmediate(resolve));
      assert.deepEqual(got, put);
      assert.deepEqual(said, [words]);
    });
  }
});
