// 表をコピー: the table of readouts on the screen, as the program gives it
// for a spreadsheet (tab-separated, a header line, then a line a readout).
// Uses: controls (control).
// Gives: copyControl.

// The clipboard's own call where the browser has it and lets the page use
// it; else the older copy command, which works from a folder too.
function oldCopy(text) {
  let put = false;
  const onCopy = (event) => {
    event.clipboardData.setData('text/plain', text);
    event.preventDefault();
    put = true;
  };
  document.addEventListener('copy', onCopy);
  try {
    document.execCommand('copy');
  } catch {
    put = false;
  } finally {
    document.removeEventListener('copy', onCopy);
  }
  return put;
}
function copyText(text) {
  const old = () => (oldCopy(text) ? undefined : Promise.reject(new Error('not copied')));
  if (navigator.clipboard && navigator.clipboard.writeText) {
    try {
      return navigator.clipboard.writeText(text).catch(old);
    } catch {
      // a browser that throws instead of refusing
    }
  }
  return Promise.resolve().then(old);
}

// The control, copying the text `table()` gives when it is pressed.
function copyControl(button, table, note) {
  control(button, () => {
    const text = table();
    const readouts = text.split('\n').length - 2;
    if (!text) return note.say('表が画面にありません。');
    if (readouts < 1) return note.say('まだ数値がありません。');
    copyText(text).then(
      () => note.say(`表をコピーしました（${readouts}回分）。`),
      () => note.say('コピーできませんでした。'));
  });
}
