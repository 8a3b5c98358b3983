// The pupil's own readouts as a graph, once Q has stopped: 時間 (0-20 秒)
// across, 面積 (0-200 平方センチメートル) up, a point a readout, on the axes the
// teacher's screen uses. Never during the motion, where it would give the
// answer away; it stays until the next run begins.
//
// It is laid over the page, never in the picture's room: beside the
// picture where the stage has room there, else in the stage's free band
// under the picture, else under everything, where the page scrolls down to
// it. There the page's scroll bar is hidden, so that its coming does not
// narrow the page and move the picture, and a button on the note's row
// (its room kept from the start) takes the pupil down to the graph. A
// focusable figure whose name says how many points and each point's time
// and area, with the points as a table too, for a screen reader.
// Uses: controls (control).
// Gives: pupilGraph.
const GRAPH_TIME = 20;
const GRAPH_AREA = 200;
const GRAPH_W = 360;
const GRAPH_H = 260;
// The plot's box in the graph's own units.
const PLOT = { left: 60, right: 340, top: 30, bottom: 210 };
const SVG_NS = 'http://www.w3.org/2000/svg';

// "0.5" and "5.0" as the screen prints them, as words.
const pointWords = (p) => `時間${p.time}秒、面積${p.area}平方センチメートル`;

function pupilGraph(canvas, stage, foot) {
  const figure = document.createElement('figure');
  figure.id = 'graph';
  figure.hidden = true;
  figure.tabIndex = 0;
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', `0 0 ${GRAPH_W} ${GRAPH_H}`);
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  // A table keeps its content's size whatever its box says: out of sight
  // in a box of its own.
  const unseen = document.createElement('div');
  unseen.className = 'unseen';
  const table = document.createElement('table');
  unseen.append(table);
  figure.append(svg, unseen);
  document.body.append(figure);
  const jump = document.createElement('button');
  jump.type = 'button';
  jump.id = 'graph-jump';
  jump.textContent = 'グラフを見る ▼';
  jump.hidden = true;
  foot.append(jump);
  control(jump, () => {
    figure.scrollIntoView({ block: 'nearest' });
    figure.focus({ preventScroll: true });
  });
  const root = document.documentElement;
  function below(on) {
    root.classList.toggle('graph-below', on);
    jump.hidden = !on;
  }

  const x = (time) => PLOT.left + ((PLOT.right - PLOT.left) * time) / GRAPH_TIME;
  const y = (area) => PLOT.bottom - ((PLOT.bottom - PLOT.top) * area) / GRAPH_AREA;
  function node(name, attrs, text) {
    const el = document.createElementNS(SVG_NS, name);
    for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
    if (text !== undefined) el.textContent = text;
    svg.append(el);
    return el;
  }

  function draw(points) {
    svg.replaceChildren();
    node('text', { x: PLOT.left, y: 18, class: 'graph-label' }, '面積（平方センチメートル）');
    node('text', { x: PLOT.right, y: GRAPH_H - 8, 'text-anchor': 'end', class: 'graph-label' }, '時間（秒）');
    for (let t = 0; t <= GRAPH_TIME; t += 5) {
      node('line', { x1: x(t), y1: PLOT.top, x2: x(t), y2: PLOT.bottom, class: 'graph-grid' });
      node('text', { x: x(t), y: PLOT.bottom + 20, 'text-anchor': 'middle' }, String(t));
    }
    for (let a = 0; a <= GRAPH_AREA; a += 50) {
      node('line', { x1: PLOT.left, y1: y(a), x2: PLOT.right, y2: y(a), class: 'graph-grid' });
      node('text', { x: PLOT.left - 6, y: y(a) + 6, 'text-anchor': 'end' }, String(a));
    }
    node('line', { x1: PLOT.left, y1: PLOT.bottom, x2: PLOT.right, y2: PLOT.bottom, class: 'graph-axis graph-time' });
    node('line', { x1: PLOT.left, y1: PLOT.bottom, x2: PLOT.left, y2: PLOT.top, class: 'graph-axis graph-area' });
    for (const p of points) {
      node('circle', { cx: x(Number(p.time)), cy: y(Number(p.area)), r: 4, class: 'graph-point' });
    }

    const name = points.length
      ? `あなたのグラフ。点が${points.length}つ。${points.map(pointWords).join('。')}。`
      : 'あなたのグラフ。点はありません。';
    figure.setAttribute('aria-label', name);
    table.replaceChildren();
    const caption = table.createCaption();
    caption.textContent = `グラフの点（${points.length}）`;
    const head = table.createTHead().insertRow();
    for (const h of ['時間（秒）', '面積（平方センチメートル）']) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = h;
      head.append(th);
    }
    const body = table.createTBody();
    for (const p of points) {
      const row = body.insertRow();
      row.insertCell().textContent = p.time;
      row.insertCell().textContent = p.area;
    }
  }

  // Beside the picture, in the stage's band under it, or under everything;
  // never wider than the window.
  function place() {
    if (figure.hidden) return;
    const sx = window.scrollX, sy = window.scrollY;
    const pic = canvas.getBoundingClientRect();
    const room = stage.getBoundingClientRect();
    const wide = root.clientWidth;
    const gap = 8;
    const right = room.right - pic.right - 2 * gap;
    const band = room.bottom - pic.bottom - gap;
    let scale = 1, left, top, under = false;
    if (right >= GRAPH_W && room.height >= GRAPH_H) {
      left = pic.right + gap + (right - GRAPH_W) / 2;
      top = Math.max(room.top, pic.top + (pic.height - GRAPH_H) / 2);
    } else if (band >= GRAPH_H * 0.7) {
      scale = Math.min(1, band / GRAPH_H, (wide - 2 * gap) / GRAPH_W);
      left = (wide - GRAPH_W * scale) / 2;
      top = pic.bottom + gap;
    } else {
      let bottom = 0;
      for (const el of document.body.children) {
        if (el === figure || el === canvas || !el.getClientRects().length) continue;
        if (getComputedStyle(el).position === 'absolute') continue;
        bottom = Math.max(bottom, el.getBoundingClientRect().bottom);
      }
      scale = Math.min(1, (wide - 2 * gap) / GRAPH_W);
      left = (wide - GRAPH_W * scale) / 2;
      top = bottom + gap;
      under = true;
    }
    below(under);
    figure.style.width = `${GRAPH_W * scale}px`;
    figure.style.height = `${GRAPH_H * scale}px`;
    figure.style.left = `${Math.max(0, left) + sx}px`;
    figure.style.top = `${top + sy}px`;
  }
  // After the picture's own fit, which runs at the next frame.
  const soon = () => requestAnimationFrame(() => requestAnimationFrame(place));
  window.addEventListener('resize', soon);
  new ResizeObserver(soon).observe(document.body);

  return {
    // The readouts of the run that has just stopped, [{ time, area }] as
    // the screen prints them.
    show(points) {
      draw(points);
      figure.hidden = false;
      place();
    },
    hide() {
      figure.hidden = true;
      below(false);
      svg.replaceChildren();
      table.replaceChildren();
    },
    element: figure,
  };
}
