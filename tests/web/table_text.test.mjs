// 表をコピー's text (web/page/copy.js) under node: the table on the screen
// as tab-separated rows, and what the control says for each outcome of the
// clipboard, the old copy command's included.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeButton, pageParts } from './support/page_parts.mjs';

const others = [['Ａ'], ['Ｂ'], ['Ｑ', 'Ｘ'], ['また，Ａのキーを押すと数値が表示されます。']];

describe('the table as text', () => {
  const { tableText } = pageParts(['copy'], ['tableText']);
  // [case, the screen's lines, the rows]
  const cases = [
    ['three readouts', [['時間', '0.9', '3.1', '20.0'], ['面積', '9.0', '31.0', '200.0'], ...others],
      ['時間\t面積\n', '0.9\t9.0\n', '3.1\t31.0\n', '20.0\t200.0\n']],
    ['the rows wherever they are on the screen', [...others, ['面積', '1.0'], ['時間', '0.1']],
      ['時間\t面積\n', '0.1\t1.0\n']],
    ['a time whose area is not drawn yet', [['時間', '0.1', '0.2'], ['面積', '1.0'], ...others],
      ['時間\t面積\n', '0.1\t1.0\n']],
    ['the table with no readouts', [['時間'], ['面積'], ...others], ['時間\t面積\n']],
    ['only one row of the table', [['時間', '0.1'], ...others], null],
    ['no table', [['終了しますか。（Ｙ＝１，Ｎ＝９）']], null],
    ['a blank screen', [], null],
    ['a word that only begins like the table', [['時間です'], ['面積']], null],
  ];
  for (const [name, lines, rows] of cases) {
    test(name, () => assert.deepEqual(tableText(lines), rows));
  }
});

describe('the control', () => {
  const readouts = [['時間', '0.1', '0.2'], ['面積', '1.0', '2.0'], ...others];
  const text = '時間\t面積\n0.1\t1.0\n0.2\t2.0\n';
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
  // [case, the screen's lines, the clipboard call, the old command, what was put where, what the note says]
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
    ['no readouts yet', [['時間'], ['面積'], ...others], 'takes', 'works', [], 'まだ数値がありません。'],
    ['no table on the screen', [['学習を終了しました。']], 'takes', 'works', [], '表が画面にありません。'],
  ];
  for (const [name, lines, clipboard, old, put, words] of cases) {
    test(name, async () => {
      const got = [];
      const { copyControl } = pageParts(['controls', 'copy'], ['copyControl'], {
        navigator: { clipboard: clipboards[clipboard](got) }, document: oldCommand(old, got), window: {},
      });
      const button = new FakeButton();
      const said = [];
      copyControl(button, () => lines, { say: (w) => said.push(w) });
      button.press();
      await new Promise((resolve) => setImmediate(resolve));
      assert.deepEqual(got, put);
      assert.deepEqual(said, [words]);
    });
  }
});
