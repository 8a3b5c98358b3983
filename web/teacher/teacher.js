// The teacher's screen: the class's devices, each one's table as it fills,
// and one graph of every readout, pushed by the classroom server.
// Everything that comes from the server is shown as text, never as markup.
'use strict';

(() => {
  const key = new URLSearchParams(location.search).get('key') || '';
  const SVG = 'http://www.w3.org/2000/svg';
  const COLUMNS = 10;
  const TIME_MAX = 20;
  const AREA_MAX = 200;
  const $ = (id) => document.getElementById(id);

  // The class as the server last told it. A readout is one (device, run,
  // column): sent again, it replaces itself and is never counted twice.
  const here = {
    labels: ['時間', '面積'],
    devices: new Map(),  // device id -> { device, number, seat }
    readouts: new Map(), // device \n run \n column -> readout
    ended: new Set(),    // device \n run
    picked: '',
  };

  const readoutId = (r) => `${r.device}\n${r.run}\n${r.column}`;

  // The lesson's own figure: one decimal, half away from zero.
  function figure(value) {
    const tenths = Math.round(Math.abs(value) * 10 + 1e-7);
    return `${value < 0 && tenths ? '-' : ''}${Math.floor(tenths / 10)}.${tenths % 10}`;
  }

  function deviceName(d) {
    return d.seat !== null && d.seat !== undefined && d.seat !== '' ? `出席番号 ${d.seat}` : `端末 ${d.number}`;
  }

  function text(tag, content, className) {
    const element = document.createElement(tag);
    if (content !== undefined) element.textContent = content;
    if (className) element.className = className;
    return element;
  }

  // Only what the server's shape allows is kept: a page of another kind
  // (or a broken event) changes nothing.
  function goodReadout(r) {
    return r && typeof r.device === 'string' && typeof r.run === 'string' &&
      Number.isInteger(r.column) && r.column >= 1 && r.column <= COLUMNS &&
      Number.isFinite(r.time) && r.time >= 0 && r.time <= TIME_MAX &&
      Number.isFinite(r.area) && r.area >= 0 && r.area <= AREA_MAX;
  }

  function goodDevice(d) {
    return d && typeof d.device === 'string' && Number.isInteger(d.number);
  }

  function keepDevice(d) {
    const known = here.devices.get(d.device);
    const seat = d.seat === null || d.seat === undefined ? null : String(d.seat);
    if (known && known.number === d.number && known.seat === seat) return;
    here.devices.set(d.device, { device: d.device, number: d.number, seat });
  }

  function keepReadout(r) {
    if (!goodReadout(r)) return false;
    if (!here.devices.has(r.device)) {
      if (!Number.isInteger(r.number)) return false;
      keepDevice(r);
    }
    here.readouts.set(readoutId(r), {
      device: r.device, run: r.run, column: r.column, time: r.time, area: r.area,
      runNumber: Number.isInteger(r.runNumber) ? r.runNumber : 0,
      order: here.readouts.size,
    });
    return true;
  }

  function takeSnapshot(snapshot) {
    if (!snapshot || !Array.isArray(snapshot.devices) || !Array.isArray(snapshot.readouts)) return;
    here.devices.clear();
    here.readouts.clear();
    here.ended.clear();
    if (Array.isArray(snapshot.labels) && snapshot.labels.length >= 2) {
      here.labels = snapshot.labels.slice(0, 2).map(String);
    }
    for (const d of snapshot.devices) if (goodDevice(d)) keepDevice(d);
    for (const r of snapshot.readouts) keepReadout(r);
    if (here.picked && !here.devices.has(here.picked)) here.picked = '';
    for (const card of cards.values()) card.item.remove();
    cards.clear();
    later();
  }

  // Redraws go together: a burst of readouts makes one redraw.
  let pending = false;
  function later() {
    if (pending) return;
    pending = true;
    setTimeout(() => {
      pending = false;
      draw();
    }, 0);
  }

  function draw() {
    $('count-number').textContent = String(here.devices.size);
    for (const [id, label] of [['points-time', 0], ['points-area', 1]]) $(id).textContent = here.labels[label];
    drawTables();
    drawPick();
    drawGraph();
    drawPoints();
    if ($('large').open) drawLarge();
  }

  const byNumber = () => [...here.devices.values()].sort((a, b) => a.number - b.number);

  // The readouts of a device's latest run, by column.
  function latestRun(device) {
    let run = null;
    for (const r of here.readouts.values()) {
      if (r.device !== device) continue;
      if (!run || r.runNumber > run.runNumber || (r.runNumber === run.runNumber && r.order > run.order)) run = r;
    }
    const columns = new Map();
    if (run) for (const r of here.readouts.values()) if (r.device === device && r.run === run.run) columns.set(r.column, r);
    return { run, columns };
  }

  // The lesson's table: the time over the area, ten columns.
  function makeTable() {
    const table = text('table', undefined, 'lesson-table');
    const body = document.createElement('tbody');
    for (let row = 0; row < 2; row++) {
      const tr = document.createElement('tr');
      tr.append(text('th', here.labels[row], row ? 'area' : 'time'));
      tr.lastChild.scope = 'row';
      for (let c = 1; c <= COLUMNS; c++) tr.append(text('td', '', row ? 'area' : 'time'));
      body.append(tr);
    }
    table.append(body);
    return table;
  }

  function fillTable(table, device) {
    const { run, columns } = latestRun(device);
    for (let row = 0; row < 2; row++) {
      const cells = table.rows[row].cells;
      cells[0].textContent = here.labels[row];
      for (let c = 1; c <= COLUMNS; c++) {
        const r = columns.get(c);
        cells[c].textContent = r ? figure(row ? r.area : r.time) : '';
      }
    }
    return run;
  }

  const cards = new Map(); // device id -> { item, name, number, note, table }

  function drawTables() {
    const list = $('tables');
    $('no-device').hidden = here.devices.size > 0;
    for (const d of byNumber()) {
      let card = cards.get(d.device);
      if (!card) {
        const item = text('li', undefined, 'card');
        const open = text('button', undefined, 'card-name');
        open.type = 'button';
        const name = text('span');
        const number = text('span', '', 'card-number');
        open.append(name, number);
        open.addEventListener('click', () => showLarge(d.device));
        const note = text('span', '', 'card-note');
        const table = makeTable();
        item.append(open, note, table);
        card = { item, name, number, note, table, open };
        cards.set(d.device, card);
      }
      const device = here.devices.get(d.device);
      card.name.textContent = deviceName(device);
      card.number.textContent = device.seat === null ? '' : `端末 ${device.number}`;
      card.open.setAttribute('aria-label', `${deviceName(device)}${device.seat === null ? '' : `（端末 ${device.number}）`}の表を大きく見せる`);
      card.table.setAttribute('aria-label', `${deviceName(device)}の表`);
      const run = fillTable(card.table, d.device);
      card.note.textContent = runNote(d.device, run);
      card.item.classList.toggle('picked', here.picked === d.device);
      list.append(card.item); // in the order of the devices' numbers
    }
  }

  function runNote(device, run) {
    if (!run) return '';
    const parts = [];
    if (run.runNumber > 1) parts.push(`${run.runNumber} 回目`);
    if (here.ended.has(`${device}\n${run.run}`)) parts.push('おわり');
    return parts.join('・');
  }

  function drawPick() {
    const pick = $('pick');
    const want = [['', 'みんな'], ...byNumber().map((d) => [d.device, deviceName(d) + (d.seat === null ? '' : `（端末 ${d.number}）`)])];
    const have = [...pick.options].map((o) => [o.value, o.textContent]);
    if (JSON.stringify(want) !== JSON.stringify(have)) {
      pick.replaceChildren(...want.map(([value, label]) => {
        const option = text('option', label);
        option.value = value;
        return option;
      }));
    }
    pick.value = here.picked;
  }

  function svg(tag, attributes, content) {
    const element = document.createElementNS(SVG, tag);
    for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, String(value));
    if (content !== undefined) element.textContent = content;
    return element;
  }

  // Drawn in the box's own pixels, so that its texts keep their CSS size
  // whatever the screen.
  function drawGraph() {
    const graph = $('graph');
    if ($('graph-part').hidden) return;
    const box = graph.getBoundingClientRect();
    const width = Math.max(200, Math.floor(box.width));
    const height = Math.max(150, Math.floor(box.height));
    graph.setAttribute('viewBox', `0 0 ${width} ${height}`);
    const size = parseFloat(getComputedStyle(graph).fontSize) || 24;
    const left = size * 3.2;
    const right = size * 1.2;
    const top = size * 1.8;
    const bottom = size * 2.6;
    const x = (t) => left + (t / TIME_MAX) * (width - left - right);
    const y = (a) => height - bottom - (a / AREA_MAX) * (height - top - bottom);
    const parts = [];
    for (let t = 0; t <= TIME_MAX; t++) {
      parts.push(svg('line', { x1: x(t), x2: x(t), y1: y(0), y2: y(AREA_MAX), class: t % 5 ? 'grid' : 'grid main' }));
      if (t % 2 === 0) parts.push(svg('text', { x: x(t), y: y(0) + size * 1.1, class: 'tick x' }, String(t)));
    }
    for (let a = 0; a <= AREA_MAX; a += 10) {
      parts.push(svg('line', { x1: x(0), x2: x(TIME_MAX), y1: y(a), y2: y(a), class: a % 50 ? 'grid' : 'grid main' }));
      if (a % 50 === 0) parts.push(svg('text', { x: x(0) - size * 0.3, y: y(a) + size * 0.35, class: 'tick y' }, String(a)));
    }
    parts.push(svg('line', { x1: x(0), x2: x(TIME_MAX), y1: y(0), y2: y(0), class: 'axis' }));
    parts.push(svg('line', { x1: x(0), x2: x(0), y1: y(0), y2: y(AREA_MAX), class: 'axis' }));
    parts.push(svg('text', { x: x(TIME_MAX), y: height - size * 0.3, class: 'title x' }, `${here.labels[0]}（秒）`));
    const area = svg('text', { x: size * 0.2, y: size * 1.1, class: 'title y' }, `${here.labels[1]}（cm`);
    area.append(svg('tspan', { dy: -size * 0.4, class: 'square' }, '2'), svg('tspan', { dy: size * 0.4 }, '）'));
    parts.push(area);
    const radius = Math.max(5, size * 0.3);
    const points = svg('g', { class: here.picked ? 'points some' : 'points' });
    const chosen = [];
    for (const r of here.readouts.values()) {
      const dot = svg('circle', { cx: x(r.time), cy: y(r.area), r: radius });
      if (r.device === here.picked) {
        dot.setAttribute('class', 'chosen');
        dot.setAttribute('r', String(radius * 1.6));
        chosen.push(dot);
      } else points.append(dot);
    }
    points.append(...chosen); // over the others
    parts.push(points);
    graph.replaceChildren(...parts);
  }

  function drawPoints() {
    const rows = [...here.readouts.values()].sort((a, b) =>
      here.devices.get(a.device).number - here.devices.get(b.device).number || a.runNumber - b.runNumber ||
      a.order - b.order || a.column - b.column);
    $('points').tBodies[0].replaceChildren(...rows.map((r) => {
      const tr = document.createElement('tr');
      if (r.device === here.picked) tr.className = 'chosen';
      tr.append(text('th', deviceName(here.devices.get(r.device))), text('td', String(r.runNumber || '')),
        text('td', String(r.column)), text('td', figure(r.time)), text('td', figure(r.area)));
      tr.firstChild.scope = 'row';
      return tr;
    }));
    let says = `点 ${rows.length} 個`;
    if (here.picked) {
      const mine = rows.filter((r) => r.device === here.picked).length;
      says += `。${deviceName(here.devices.get(here.picked))} の点 ${mine} 個を大きく示しています`;
    }
    $('graph-says').textContent = says;
  }

  let large = '';
  function showLarge(device) {
    large = device;
    drawLarge();
    const dialog = $('large');
    if (!dialog.open) dialog.showModal();
  }

  function drawLarge() {
    const device = here.devices.get(large);
    if (!device) {
      $('large').close();
      return;
    }
    $('large-title').textContent = deviceName(device) + (device.seat === null ? '' : `（端末 ${device.number}）`);
    const table = makeTable();
    const run = fillTable(table, large);
    const note = runNote(large, run);
    $('large-table').replaceChildren(table, ...(note ? [text('p', note, 'card-note')] : []));
  }

  $('large-close').addEventListener('click', () => $('large').close());
  // A touch outside the big table closes it too.
  $('large').addEventListener('click', (event) => {
    if (event.target === $('large')) $('large').close();
  });

  $('pick').addEventListener('change', () => {
    here.picked = $('pick').value;
    later();
  });

  // What the class sees: the teacher's choice stays over a reload.
  function remember(name, shown) {
    try {
      localStorage.setItem(`lesson.teacher.${name}`, shown ? 'shown' : 'hidden');
    } catch {
      // a browser that keeps nothing still shows and hides
    }
  }
  function remembered(name) {
    try {
      return localStorage.getItem(`lesson.teacher.${name}`) !== 'hidden';
    } catch {
      return true;
    }
  }
  for (const [button, part, name] of [['show-graph', 'graph-part', 'graph'], ['show-tables', 'tables-part', 'tables']]) {
    const show = (shown) => {
      $(button).setAttribute('aria-pressed', String(shown));
      $(part).hidden = !shown;
      document.body.classList.toggle(`no-${name}`, !shown);
      remember(name, shown);
      later();
    };
    $(button).addEventListener('click', () => show($(button).getAttribute('aria-pressed') !== 'true'));
    show(remembered(name));
  }

  function say(message) {
    $('status').textContent = message;
  }

  async function reason(response) {
    try {
      const body = await response.json();
      if (body && typeof body.error === 'string') return body.error;
    } catch {
      // no reason given
    }
    return `HTTP ${response.status}`;
  }

  $('new-class').addEventListener('click', async () => {
    if (!confirm('新しい授業を始めますか？ いまの授業の記録は保存されたままです。')) return;
    try {
      const response = await fetch('/class/new', { method: 'POST', headers: { 'X-Teacher-Key': key } });
      if (!response.ok) return say(`新しい授業を始められませんでした: ${await reason(response)}`);
      takeSnapshot(await response.json());
      say('新しい授業を始めました。');
    } catch {
      say('サーバーにつながらないので、新しい授業を始められませんでした。');
    }
  });

  $('csv').addEventListener('click', async () => {
    try {
      const response = await fetch('/class/csv', { headers: { 'X-Teacher-Key': key }, cache: 'no-store' });
      if (!response.ok) return say(`CSV を保存できませんでした: ${await reason(response)}`);
      const file = URL.createObjectURL(await response.blob());
      const link = document.createElement('a');
      link.href = file;
      const named = /filename="([A-Za-z0-9._-]+)"/.exec(response.headers.get('Content-Disposition') || '');
      link.download = named ? named[1] : 'class.csv';
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(file), 60000);
    } catch {
      say('サーバーにつながらないので、CSV を保存できませんでした。');
    }
  });

  $('full').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else document.documentElement.requestFullscreen?.().catch(() => {});
  });
  document.addEventListener('fullscreenchange', () => {
    $('full').setAttribute('aria-pressed', String(Boolean(document.fullscreenElement)));
  });

  new ResizeObserver(() => later()).observe($('graph-room'));

  // The server pushes the class; after a restart (or a new class) its
  // first `state` refills the screen. The browser reconnects by itself
  // after a network error; after a refusal it stops, and then this asks
  // again a little later, unless the key itself is refused.
  function events(data, fn) {
    try {
      fn(JSON.parse(data));
    } catch {
      // a broken event changes nothing
    }
  }

  let source = null;
  function connect() {
    source = new EventSource(`/class/events?key=${encodeURIComponent(key)}`);
    source.addEventListener('open', () => say('つながっています。'));
    source.addEventListener('state', (e) => events(e.data, takeSnapshot));
    source.addEventListener('readout', (e) => events(e.data, (r) => keepReadout(r) && later()));
    source.addEventListener('device', (e) => events(e.data, (d) => {
      if (goodDevice(d)) keepDevice(d);
      later();
    }));
    source.addEventListener('ended', (e) => events(e.data, (end) => {
      here.ended.add(`${end.device}\n${end.run}`);
      later();
    }));
    source.addEventListener('error', async () => {
      say('サーバーとつなぎ直しています…');
      if (source.readyState !== EventSource.CLOSED) return;
      source.close();
      try {
        const response = await fetch('/class/state', { headers: { 'X-Teacher-Key': key }, cache: 'no-store' });
        if (response.status === 403) return say(`この画面は開けません: ${await reason(response)}`);
      } catch {
        // the server is not back yet
      }
      setTimeout(connect, 2000);
    });
  }

  if (!key) say('先生のアドレス（key= のついたもの）で開いてください。');
  else connect();
  draw();
})();
