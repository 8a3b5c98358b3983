// The class together: opened from the classroom server, the page sends each
// readout to the teacher's screen as it is taken, and the end of each run.
// Whether it was is the server's to say (class/hello), never a guess from
// the address: from a folder, an installed copy or any other host, nothing
// is sent and nothing on the page changes.
//
// The lesson never waits for it: the work is done after the program's call
// has returned, every send is fire-and-forget (keepalive, so that one
// still goes as the page closes), and what the server has not acknowledged
// is kept on the device (lesson.class.outbox) and sent again when the
// network is back, at the next load, or on a timer that backs off while
// the server is away. A readout is known by device, run and column, so a
// second send of it is only acknowledged again.
// Uses: nothing from other parts.
// Gives: tableReadouts, classSending.
const CLASS_DEVICE = 'lesson.class.device';
const CLASS_SEAT = 'lesson.class.seat';
const CLASS_OUTBOX = 'lesson.class.outbox';
const CLASS_SENDING = '先生の画面に送っています';
const CLASS_KEEPING = 'ネットワークが戻るまで、この端末に取っておきます';
// A send again after 1 s, doubling to a minute.
const RETRY_FIRST_MS = 1000;
const RETRY_LAST_MS = 60000;

// A random id of `bytes` bytes in URL-safe base 64.
function randomId(bytes) {
  const raw = new Uint8Array(bytes);
  crypto.getRandomValues(raw);
  return btoa(String.fromCharCode(...raw)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// The readouts of a table's text ("時間\t面積\n0.1\t1.0\n..."): column n
// is row n; the screen's words, which are the lesson's numbers.
function tableReadouts(text) {
  if (typeof text !== 'string' || !text) return [];
  const rows = text.split('\n').filter((r) => r).slice(1);
  const out = [];
  rows.forEach((row, i) => {
    const [time, area] = row.split('\t');
    const t = Number(time), a = Number(area);
    if (Number.isFinite(t) && Number.isFinite(a)) out.push({ column: i + 1, time, area, t, a });
  });
  return out;
}

// The seat number as it may be kept: 1-3 ASCII digits, or null. Full-width
// digits (an input method's) count as theirs.
function seatOf(text) {
  const digits = String(text ?? '').replace(/[０-９]/g, (d) => String.fromCharCode(d.charCodeAt(0) - 0xfee0))
    .replace(/\D/g, '').slice(0, 3);
  return digits || null;
}

// `kept` is the device's settings (kept.js), `foot` the page's foot, whose
// note row the class line shares.
function classSending({ kept, foot, win = window }) {
  let on = false;
  let device = kept.get(CLASS_DEVICE);
  let seat = seatOf(kept.get(CLASS_SEAT));
  let run = null;           // this load's current run: { id, columns: Set }
  const early = [];         // readouts taken before the server answered
  let outbox = [];          // [{ run, readouts: [{column, time, area}], ended, endedSent }]
  let sending = false, again = false;
  let retryMs = RETRY_FIRST_MS, retryTimer = 0;
  let reaching = true;
  let line = null, status = null, field = null;

  function loadOutbox() {
    try {
      const got = JSON.parse(kept.get(CLASS_OUTBOX) || '[]');
      outbox = Array.isArray(got) ? got.filter((r) => r && typeof r.run === 'string' && Array.isArray(r.readouts)) : [];
    } catch {
      outbox = [];
    }
  }
  const saveOutbox = () => kept.set(CLASS_OUTBOX, JSON.stringify(outbox));

  function tell() {
    if (!status) return;
    const words = reaching || !outbox.length ? CLASS_SENDING : CLASS_KEEPING;
    if (status.textContent !== words) status.textContent = words;
  }

  // The seat field and the line that says where the readouts go, on the
  // row of the note, which has its room from the start: the picture keeps
  // its size.
  function showLine() {
    line = document.createElement('div');
    line.id = 'class';
    const label = document.createElement('label');
    label.textContent = '出席番号';
    field = document.createElement('input');
    field.id = 'seat';
    field.type = 'text';
    field.inputMode = 'numeric';
    field.autocomplete = 'off';
    field.maxLength = 3;
    field.size = 3;
    field.pattern = '[0-9]*';
    field.value = seat || '';
    label.append(field);
    status = document.createElement('span');
    status.id = 'class-status';
    line.append(label, status);
    foot.append(line);
    foot.classList.add('class-on');
    const noteBox = document.getElementById('note');
    if (noteBox) noteBox.style.paddingLeft = `${line.offsetWidth + 16}px`;
    let joinTimer = 0;
    field.addEventListener('input', () => {
      const next = seatOf(field.value);
      if ((next || '') !== field.value) field.value = next || '';
      if (next === seat) return;
      seat = next;
      if (seat) kept.set(CLASS_SEAT, seat);
      else kept.set(CLASS_SEAT, '');
      clearTimeout(joinTimer);
      joinTimer = setTimeout(join, 500);
    });
    // Enter or Escape there is done with the field: back to the picture.
    field.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== 'Escape') return;
      event.preventDefault();
      document.getElementById('screen')?.focus({ preventScroll: true });
    });
    tell();
  }

  function post(path, body) {
    return fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      keepalive: true,
      cache: 'no-store',
      credentials: 'same-origin',
    });
  }

  function join() {
    post('class/join', { device, seat }).catch(() => {});
  }

  function retry() {
    clearTimeout(retryTimer);
    retryTimer = setTimeout(() => {
      retryTimer = 0;
      flush();
    }, retryMs);
    retryMs = Math.min(RETRY_LAST_MS, retryMs * 2);
  }

  // Sends what waits, a run a request, one at a time; what the server
  // acknowledged leaves the outbox.
  async function flush() {
    if (!on) return;
    if (sending) {
      again = true;
      return;
    }
    sending = true;
    let failed = false;
    try {
      for (const entry of [...outbox]) {
        const ending = entry.ended && !entry.endedSent;
        if (!entry.readouts.length && !ending) continue;
        const readouts = entry.readouts.slice(0, 10).map(({ column, time, area }) => ({ column, time, area }));
        let answer;
        try {
          const response = await post('class/readouts', { device, seat, run: entry.run, readouts, ended: !!entry.ended });
          answer = response.ok ? await response.json() : null;
        } catch {
          answer = null;
        }
        if (!answer || !Array.isArray(answer.stored)) {
          failed = true;
          break;
        }
        const stored = new Set(answer.stored);
        entry.readouts = entry.readouts.filter((r) => !stored.has(r.column));
        if (ending) entry.endedSent = true;
        outbox = outbox.filter((e) => !(e === entry && e.endedSent && !e.readouts.length));
        saveOutbox();
      }
    } finally {
      sending = false;
    }
    reaching = !failed;
    tell();
    if (failed) {
      retry();
    } else {
      retryMs = RETRY_FIRST_MS;
      if (again) {
        again = false;
        flush();
      }
    }
  }

  function entryOf(id) {
    let entry = outbox.find((e) => e.run === id);
    if (!entry) {
      entry = { run: id, readouts: [], ended: false, endedSent: false };
      outbox.push(entry);
    }
    return entry;
  }

  function keep(readout) {
    const entry = entryOf(readout.run);
    if (!entry.readouts.some((r) => r.column === readout.column)) {
      entry.readouts.push({ column: readout.column, time: readout.time, area: readout.area });
    }
  }

  function turnOn() {
    on = true;
    if (!device || !/^[A-Za-z0-9_-]{16,64}$/.test(device)) {
      device = randomId(16);
      kept.set(CLASS_DEVICE, device);
    }
    loadOutbox();
    // Runs of an earlier load are over: that program has ended.
    for (const entry of outbox) entry.ended = true;
    for (const r of early.splice(0)) keep(r);
    if (run?.ended) entryOf(run.id).ended = true;
    saveOutbox();
    showLine();
    join();
    flush();
    win.addEventListener('online', () => {
      retryMs = RETRY_FIRST_MS;
      flush();
    });
    // The page closing ends its run; keepalive carries the send past it.
    win.addEventListener('pagehide', endRun);
  }

  // Asked once at load, relative to the page: only this answer turns the
  // class on.
  if (/^https?:$/.test(win.location.protocol)) {
    fetch('class/hello', { cache: 'no-store', credentials: 'same-origin' })
      .then((r) => (r.ok ? r.json() : null))
      .then((hello) => {
        if (hello && hello.lesson === 'class') turnOn();
      })
      .catch(() => {});
  }

  function taken(readouts) {
    if (!run || run.ended) return;
    let fresh = false;
    for (const r of readouts) {
      if (r.column > 10 || run.columns.has(r.column) || r.t < 0 || r.t > 20 || r.a < 0 || r.a > 200) continue;
      run.columns.add(r.column);
      const readout = { run: run.id, column: r.column, time: r.t, area: r.a };
      if (on) keep(readout);
      else early.push(readout);
      fresh = true;
    }
    if (fresh && on) {
      saveOutbox();
      flush();
    }
  }

  function endRun() {
    if (!run || run.ended) return;
    run.ended = true;
    // A run with no readout has nothing for the teacher.
    if (!run.columns.size) return;
    if (on) {
      entryOf(run.id).ended = true;
      saveOutbox();
      flush();
    }
  }

  // Everything from the program goes through here after its call has
  // returned.
  const later = (fn) => setTimeout(fn, 0);
  return {
    // The table on the screen as text, at each frame: the motion's new rows.
    take(table) {
      later(() => {
        if (run && !run.ended && run.phase === 'motion') taken(tableReadouts(table));
      });
    },
    phase(name) {
      later(() => {
        if (name === 'start' || (name === 'motion' && (!run || run.ended))) {
          run = { id: randomId(12), columns: new Set(), ended: false };
        }
        if (run) run.phase = name;
        if (name === 'closing') endRun();
      });
    },
    // The program has ended: so has its run.
    ended() {
      later(endRun);
    },
    on: () => on,
    seatField: () => field,
  };
}
