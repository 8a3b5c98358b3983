"""The class's readouts in SQLite: what a device sends, checked, and kept.

Every change is one transaction, committed (WAL, synchronous FULL) before
the caller answers the device, so that a crash loses nothing the device
was told was kept. A readout is known by its device, its run and its
column, in every class: a resend after a new class is acknowledged and
not kept a second time. A run belongs to the class it began in.
"""
import csv
import datetime
import io
import json
import math
import os
import re
import sqlite3
import threading
import urllib.parse

DEVICE = re.compile(r'[A-Za-z0-9_-]{16,64}\Z')
RUN = re.compile(r'[A-Za-z0-9_-]{8,64}\Z')
SEAT = re.compile(r'[0-9]{1,3}\Z')
COLUMNS = 10
LONGEST = 20.0
LARGEST = 200.0

SCHEMA = """
CREATE TABLE IF NOT EXISTS classes (
    id INTEGER PRIMARY KEY,
    started TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS devices (
    class_id INTEGER NOT NULL REFERENCES classes(id),
    device TEXT NOT NULL,
    number INTEGER NOT NULL,
    seat TEXT,
    PRIMARY KEY (class_id, device),
    UNIQUE (class_id, number)
);
CREATE TABLE IF NOT EXISTS runs (
    device TEXT NOT NULL,
    run TEXT NOT NULL,
    class_id INTEGER NOT NULL REFERENCES classes(id),
    number INTEGER NOT NULL,
    ended INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (device, run)
);
CREATE TABLE IF NOT EXISTS readouts (
    id INTEGER PRIMARY KEY,
    device TEXT NOT NULL,
    run TEXT NOT NULL,
    col INTEGER NOT NULL,
    time REAL NOT NULL,
    area REAL NOT NULL,
    arrived TEXT NOT NULL,
    UNIQUE (device, run, col),
    FOREIGN KEY (device, run) REFERENCES runs(device, run)
);
"""


class Refused(Exception):
    """A request that is answered with `status` and stores nothing."""

    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status
        self.reason = reason


class NotWritable(Refused):
    def __init__(self, reason):
        super().__init__(503, 'the database is not writable: ' + reason)
        self.detail = reason


def now():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec='milliseconds').replace('+00:00', 'Z')


def _no_constant(name):
    raise ValueError(f'{name} is not a number')


def _no_repeats(pairs):
    obj = {}
    for key, value in pairs:
        if key in obj:
            raise ValueError(f'"{key}" is given twice')
        obj[key] = value
    return obj


def parse_json(body):
    """The JSON object in `body`, or Refused(400)."""
    try:
        text = body.decode('utf-8')
        value = json.loads(text, parse_constant=_no_constant, object_pairs_hook=_no_repeats)
    except UnicodeDecodeError:
        raise Refused(400, 'the body is not UTF-8')
    except (ValueError, RecursionError) as e:
        raise Refused(400, f'the body is not JSON: {e}')
    if not isinstance(value, dict):
        raise Refused(400, 'the body is not a JSON object')
    return value


def _number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def _keys(obj, want, what):
    if set(obj) != set(want):
        # Only a plain name is said back; anything else is "another".
        extra = sorted(k if re.fullmatch(r'[A-Za-z]{1,20}', k) else 'another' for k in set(obj) - set(want))
        missing = sorted(set(want) - set(obj))
        parts = ([f'unknown {", ".join(extra)}'] if extra else []) + \
                ([f'missing {", ".join(missing)}'] if missing else [])
        raise Refused(400, f'{what} must have exactly {", ".join(want)} ({"; ".join(parts)})')


def check_device(obj):
    device = obj.get('device')
    if not isinstance(device, str) or not DEVICE.match(device):
        raise Refused(400, 'device must be 16-64 characters of A-Z a-z 0-9 _ -')
    return device


def check_seat(obj):
    seat = obj.get('seat')
    if seat is not None and not (isinstance(seat, str) and SEAT.match(seat)):
        raise Refused(400, 'seat must be null or 1-3 digits in a string')
    return seat


def check_join(obj):
    _keys(obj, ('device', 'seat'), 'a join')
    return check_device(obj), check_seat(obj)


def check_readouts(obj):
    """(device, seat, run, [(column, time, area)], ended) from a readouts body."""
    _keys(obj, ('device', 'seat', 'run', 'readouts', 'ended'), 'readouts')
    device, seat = check_device(obj), check_seat(obj)
    run = obj['run']
    if not isinstance(run, str) or not RUN.match(run):
        raise Refused(400, 'run must be 8-64 characters of A-Z a-z 0-9 _ -')
    if not isinstance(obj['ended'], bool):
        raise Refused(400, 'ended must be true or false')
    items = obj['readouts']
    if not isinstance(items, list):
        raise Refused(400, 'readouts must be a list')
    if len(items) > COLUMNS:
        raise Refused(400, f'at most {COLUMNS} readouts a run')
    readouts, seen = [], set()
    for item in items:
        if not isinstance(item, dict):
            raise Refused(400, 'each readout must be an object')
        _keys(item, ('column', 'time', 'area'), 'a readout')
        column, time, area = item['column'], item['time'], item['area']
        if not (isinstance(column, int) and not isinstance(column, bool) and 1 <= column <= COLUMNS):
            raise Refused(400, f'column must be an integer 1..{COLUMNS}')
        if column in seen:
            raise Refused(400, f'column {column} is given twice')
        seen.add(column)
        for name, value, top in (('time', time, LONGEST), ('area', area, LARGEST)):
            if not _number(value):
                raise Refused(400, f'{name} must be a number')
            value = float(value) if abs(value) < 1e300 else math.inf
            if not (math.isfinite(value) and 0 <= value <= top):
                raise Refused(400, f'{name} must be a finite number 0..{top:g}')
        readouts.append((column, float(time), float(area)))
    return device, seat, run, readouts, obj['ended']


def _failure(error):
    """Whether a database error means the file cannot be written now (and
    so a 503 the devices retry), not a fault in this program."""
    text = str(error).lower()
    return any(s in text for s in ('readonly', 'read-only', 'disk is full', 'disk i/o', 'unable to open',
                                   'locked', 'busy', 'no such table', 'not a database', 'out of memory'))


class Store:
    """The classes in one SQLite file. Changes go through one connection
    under a lock (SQLite has one writer anyway); each reader opens its
    own, so that what the teacher sees is what the file holds."""

    def __init__(self, path, labels, max_devices=100, say=print, publish=lambda events: None):
        self.path = os.path.abspath(path)
        self.publish = publish
        self.labels = list(labels)
        self.max_devices = max_devices
        self.say = say
        self.lock = threading.Lock()
        self.db = None
        self.writable = False
        self._said = False
        self.writable = self._open()

    # -- opening, and saying once when the file cannot be written

    def _open(self):
        try:
            os.makedirs(os.path.dirname(self.path), mode=0o700, exist_ok=True)
            db = sqlite3.connect(self.path, isolation_level=None, check_same_thread=False, timeout=5)
            try:
                if db.execute('PRAGMA journal_mode=WAL').fetchone()[0].lower() != 'wal':
                    raise sqlite3.OperationalError('the file cannot be put in WAL mode')
                db.execute('PRAGMA synchronous=FULL')
                db.execute('PRAGMA foreign_keys=ON')
                db.executescript(SCHEMA)
                if db.execute('SELECT count(*) FROM classes').fetchone()[0] == 0:
                    db.execute('INSERT INTO classes (started) VALUES (?)', (now(),))
                # SQLite opens a file it cannot write read-only, silently:
                # a change not kept finds out.
                db.execute('BEGIN IMMEDIATE')
                try:
                    db.execute('UPDATE classes SET started = started WHERE id = (SELECT max(id) FROM classes)')
                finally:
                    db.execute('ROLLBACK')
            except BaseException:
                db.close()
                raise
        except (sqlite3.Error, OSError) as e:
            self._lost(str(e))
            return False
        self.db = db
        return True

    def _lost(self, reason):
        if self.db is not None:
            try:
                self.db.close()
            except sqlite3.Error:
                pass
            self.db = None
        if self.writable or not self._said:
            self.say(f'データベースに書けません。学習は続けられ、読み取りは端末に残ります / '
                     f'the database cannot be written ({reason}): {self.path}; the lesson is still served '
                     'and the devices keep their readouts', flush=True)
            self._said = True
        self.writable = False

    def _change(self, work, after=None):
        """Runs `work(db)` in one committed transaction; NotWritable when
        the file cannot take it. The events `work` returns last are
        published after the commit and before another change, so the
        teacher's screens hear them in the order of the file."""
        with self.lock:
            if self.db is None and not self._open():
                raise NotWritable('see the server\'s terminal')
            db = self.db
            try:
                db.execute('BEGIN IMMEDIATE')
                try:
                    result = work(db)
                except BaseException:
                    db.execute('ROLLBACK')
                    raise
                db.execute('COMMIT')
                if not self.writable:
                    self.writable = True
                    self.say(f'データベースにまた書けます / the database can be written again: {self.path}',
                             flush=True)
            except sqlite3.Error as e:
                if not _failure(e):
                    raise
                try:
                    db.execute('ROLLBACK')
                except sqlite3.Error:
                    pass
                self._lost(str(e))
                raise NotWritable(str(e))
            if after is not None:
                result = after(result)
            self.publish(result[-1])
            return result

    def _reader(self):
        if not os.path.exists(self.path):
            raise Refused(503, 'the database file is missing')
        for mode in ('mode=ro', 'immutable=1'):
            # A file on a read-only disk is read as it stands.
            try:
                db = sqlite3.connect(f'file:{urllib.parse.quote(self.path)}?{mode}', uri=True,
                                     isolation_level=None, timeout=5, check_same_thread=False)
                db.execute('SELECT 1 FROM classes LIMIT 1')
                return db
            except sqlite3.Error as e:
                failure = e
        raise Refused(503, f'the database cannot be read: {failure}')

    # -- what the devices send

    @staticmethod
    def _class(db):
        return db.execute('SELECT max(id) FROM classes').fetchone()[0]

    def _device(self, db, class_id, device, seat, events):
        row = db.execute('SELECT number, seat FROM devices WHERE class_id = ? AND device = ?',
                         (class_id, device)).fetchone()
        if row is None:
            count, top = db.execute('SELECT count(*), coalesce(max(number), 0) FROM devices WHERE class_id = ?',
                                    (class_id,)).fetchone()
            if count >= self.max_devices:
                raise Refused(503, f'the class is full ({self.max_devices} devices)')
            number = top + 1
            db.execute('INSERT INTO devices (class_id, device, number, seat) VALUES (?, ?, ?, ?)',
                       (class_id, device, number, seat))
            events.append(('device', {'device': device, 'number': number, 'seat': seat}, None))
            events.append(('joined', number, None))
            return number
        number, was = row
        if was != seat:
            db.execute('UPDATE devices SET seat = ? WHERE class_id = ? AND device = ?', (seat, class_id, device))
            events.append(('device', {'device': device, 'number': number, 'seat': seat}, None))
        return number

    def join(self, device, seat):
        """(the device's number in this class, events)."""
        def work(db):
            events = []
            class_id = self._class(db)
            return self._device(db, class_id, device, seat, events), events
        return self._change(work)

    def readouts(self, device, seat, run, readouts, ended):
        """(columns acknowledged, the device's number, events). The events
        are those of the current class."""
        def work(db):
            events = []
            current = self._class(db)
            number = self._device(db, current, device, seat, events)
            row = db.execute('SELECT class_id, number, ended FROM runs WHERE device = ? AND run = ?',
                             (device, run)).fetchone()
            if row is None and not readouts and not ended:
                return [], number, events
            if row is None:
                run_number = 1 + db.execute(
                    'SELECT coalesce(max(number), 0) FROM runs WHERE class_id = ? AND device = ?',
                    (current, device)).fetchone()[0]
                db.execute('INSERT INTO runs (device, run, class_id, number, ended) VALUES (?, ?, ?, ?, 0)',
                           (device, run, current, run_number))
                row = (current, run_number, 0)
            class_id, run_number, was_ended = row
            # A run begun before a new class goes on in its own class, out of
            # sight of the teacher's screen.
            shown = class_id == current
            arrived = now()
            for column, time, area in readouts:
                cursor = db.execute('INSERT OR IGNORE INTO readouts (device, run, col, time, area, arrived) '
                                    'VALUES (?, ?, ?, ?, ?, ?)', (device, run, column, time, area, arrived))
                if cursor.rowcount and shown:
                    events.append(('readout', {
                        'device': device, 'number': number, 'seat': seat, 'run': run, 'runNumber': run_number,
                        'column': column, 'time': time, 'area': area, 'arrived': arrived}, cursor.lastrowid))
            if ended and not was_ended:
                db.execute('UPDATE runs SET ended = 1 WHERE device = ? AND run = ?', (device, run))
                if shown:
                    events.append(('ended', {'device': device, 'run': run}, None))
            return [c for c, _, _ in readouts], number, events
        return self._change(work)

    # -- what the teacher sees

    def new_class(self):
        """The new class's snapshot; the earlier classes stay in the file."""
        def after(_):
            state, last = self.snapshot()
            return state, [('state', state, last)]
        state, _ = self._change(lambda db: db.execute('INSERT INTO classes (started) VALUES (?)', (now(),)), after)
        return state

    def snapshot(self, class_id=None):
        """The class as the file holds it, and the last readout's row id."""
        db = self._reader()
        try:
            db.execute('BEGIN')
            if class_id is None:
                class_id = self._class(db)
            started = db.execute('SELECT started FROM classes WHERE id = ?', (class_id,)).fetchone()
            if started is None:
                raise Refused(404, f'there is no class {class_id}')
            devices = [{'device': d, 'number': n, 'seat': s} for d, n, s in db.execute(
                'SELECT device, number, seat FROM devices WHERE class_id = ? ORDER BY number', (class_id,))]
            rows = db.execute(
                'SELECT r.id, r.device, d.number, d.seat, r.run, u.number, r.col, r.time, r.area, r.arrived '
                'FROM readouts r JOIN runs u ON u.device = r.device AND u.run = r.run '
                'JOIN devices d ON d.class_id = u.class_id AND d.device = r.device '
                'WHERE u.class_id = ? ORDER BY r.id', (class_id,)).fetchall()
            db.execute('COMMIT')
        finally:
            db.close()
        readouts = [{'device': d, 'number': n, 'seat': s, 'run': r, 'runNumber': rn, 'column': c,
                     'time': t, 'area': a, 'arrived': at} for _, d, n, s, r, rn, c, t, a, at in rows]
        last = rows[-1][0] if rows else 0
        return {'class': {'id': class_id, 'started': started[0]}, 'labels': self.labels,
                'devices': devices, 'readouts': readouts}, last

    def csv(self, class_id=None):
        """(the class, its readouts as CSV text, a readout a row): the
        current class unless `class_id` names an earlier one."""
        state, _ = self.snapshot(class_id)
        out = io.StringIO()
        writer = csv.writer(out, lineterminator='\r\n')
        writer.writerow(['class', 'device', 'number', 'seat', 'run', 'runNumber', 'column',
                         self.labels[0], self.labels[1], 'arrived'])
        for r in state['readouts']:
            writer.writerow([state['class']['id'], _cell(r['device']), r['number'], r['seat'] or '',
                             _cell(r['run']), r['runNumber'], r['column'], f'{r["time"]:g}', f'{r["area"]:g}',
                             r['arrived']])
        return state['class']['id'], out.getvalue()


def _cell(text):
    # An id may begin with "-": a spreadsheet would take it for a formula.
    return "'" + text if text[:1] in '-=+@' else text
