// 表をコピー: the readouts of the table on the screen, tab-separated, for a
// spreadsheet: a header row, then time and area of each readout, as the
// screen prints them. `lines` are the screen's lines, each its entries'
// texts; null when no table is on the screen.
function tableText(lines) {
  const time = lines.find((line) => line[0] === '時間');
  const area = lines.find((line) => line[0] === '面積');
  if (!time || !area) return null;
  const rows = [`${time[0]}\t${area[0]}\n`];
  for (let i = 1; i < Math.min(time.length, area.length); ++i) rows.push(`${time[i]}\t${area[i]}\n`);
  return rows;
}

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

// The control, copying what `lines()` holds when it is pressed.
function copyControl(button, lines, note) {
  control(button, () => {
    const rows = tableText(lines());
    if (!rows) return note.say('表が画面にありません。');
    if (rows.length < 2) return note.say('まだ数値がありません。');
    copyText(rows.join('')).then(
      () => note.say(`表をコピーしました（${rows.length - 1}回分）。`),
      () => note.say('コピーできませんでした。'));
  });
}
