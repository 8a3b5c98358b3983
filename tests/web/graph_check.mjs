// The pupil's graph as a pupil sees it, in any engine: whether it is
// shown, each point read back from where it is drawn against the axes,
// what a screen reader is given, and the table on the screen to hold it
// against.
export function graphSeen(tab) {
  return tab.evaluate(() => {
    const figure = document.getElementById('graph');
    if (!figure || !figure.getClientRects().length) return { shown: false };
    const time = figure.querySelector('.graph-time').getBoundingClientRect();
    const area = figure.querySelector('.graph-area').getBoundingClientRect();
    const points = [...figure.querySelectorAll('.graph-point')].map((c) => {
      const r = c.getBoundingClientRect();
      return { time: ((r.left + r.width / 2 - time.left) / time.width) * 20,
        area: ((area.bottom - (r.top + r.height / 2)) / area.height) * 200 };
    });
    const box = figure.getBoundingClientRect();
    const pic = document.getElementById('screen').getBoundingClientRect();
    const root = document.documentElement;
    return {
      shown: true,
      points,
      rows: [...figure.querySelectorAll('tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent)),
      name: figure.getAttribute('aria-label'),
      focusable: figure.tabIndex === 0,
      overPicture: box.left < pic.right && pic.left < box.right && box.top < pic.bottom && pic.top < box.bottom,
      sideways: root.scrollWidth > root.clientWidth,
      box: { x: box.left + window.scrollX, y: box.top + window.scrollY, width: box.width, height: box.height },
      picture: { x: pic.x, y: pic.y, width: pic.width, height: pic.height },
    };
  });
}

// The readouts of the table on the screen, [[time, area], ...], as the
// screen's lines say them.
export function screenTable(tab) {
  return tab.evaluate(() => {
    const lines = [...document.querySelectorAll('#texts li')].map((li) => li.textContent.split(' '));
    const time = lines.find((l) => l[0] === '時間');
    const area = lines.find((l) => l[0] === '面積');
    if (!time || !area) return null;
    return time.slice(1).map((t, i) => [t, area[i + 1]]);
  });
}

// The graph against the table: the same points, where the axes put them
// (within a third of a tenth of a second and of a square centimetre per
// unit drawn), named for a screen reader, and clear of the picture.
export function graphFaults(seen, table) {
  const faults = [];
  if (!seen.shown) return ['the graph is not shown'];
  if (seen.points.length !== table.length) faults.push(`${seen.points.length} points for ${table.length} readouts`);
  seen.points.forEach((p, i) => {
    const [t, a] = (table[i] || []).map(Number);
    if (!(Math.abs(p.time - t) <= 0.15 && Math.abs(p.area - a) <= 1.5)) {
      faults.push(`point ${i + 1} at ${p.time.toFixed(2)} s, ${p.area.toFixed(1)} cm2; the table has ${t}, ${a}`);
    }
  });
  if (JSON.stringify(seen.rows) !== JSON.stringify(table)) faults.push(`its table ${JSON.stringify(seen.rows)}`);
  const words = table.map(([t, a]) => `時間${t}秒、面積${a}平方センチメートル`);
  if (!seen.name?.includes(`点が${table.length}つ`) || words.some((w) => !seen.name.includes(w))) {
    faults.push(`its name: ${seen.name}`);
  }
  if (!seen.focusable) faults.push('no Tab reaches it');
  if (seen.overPicture) faults.push('it covers the picture');
  if (seen.sideways) faults.push('the page scrolls sideways');
  return faults;
}
