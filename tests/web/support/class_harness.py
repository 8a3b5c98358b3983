"""What the classroom server's tests share: a network (and mount) namespace
of their own, a small site, the server run as from a terminal, and plain
HTTP clients."""
import ctypes
import http.client
import json
import os
import re
import signal
import subprocess
import sys
import threading

from process_output import ProcessOutput, run_inside  # noqa: E402,F401  (run_inside: for the tests)

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, '..', '..', '..', 'web', 'classroom_server.py')
LABELS = ['時間', '面積']


def site_fixture(top, table=True):
    """A small site, with a file beside it that must never be served and a
    link inside it that leads to that file."""
    site = os.path.join(top, 'site')
    os.makedirs(os.path.join(site, 'sub'))
    files = {
        'index.html': b'<!doctype html><title>lesson</title>',
        'page.js': b'// page\n',
        'page.css': b'body{}\n',
        'manifest.webmanifest': b'{"name":"lesson"}',
        'program.wasm': b'\0asm\1\0\0\0',
        'icon-32.png': b'\x89PNG\r\n\x1a\n',
        'sub/deep.js': b'// deep\n',
    }
    if table:
        files['table.json'] = json.dumps({'labels': LABELS}, ensure_ascii=False).encode('utf-8')
    for name, body in files.items():
        with open(os.path.join(site, name), 'wb') as f:
            f.write(body)
    with open(os.path.join(top, 'secret.txt'), 'wb') as f:
        f.write(b'NOT FOR PUPILS')
    os.symlink(os.path.join(top, 'secret.txt'), os.path.join(site, 'link-out'))
    return site, files


def teacher_fixture(top):
    folder = os.path.join(top, 'teacher')
    os.makedirs(folder)
    files = {'index.html': b'<!doctype html><title>teacher</title><script src="teacher.js"></script>',
             'teacher.js': b'// teacher\n', 'teacher.css': b'body{}\n'}
    for name, body in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(body)
    return folder, files


def die_with_parent():
    """In a child: SIGKILL when the test goes, even killed by a timeout."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Served(ProcessOutput):
    """classroom_server.py running in a session of its own, as from a
    terminal: its output read as it comes."""

    def __init__(self, site, qr, *args, env=None):
        super().__init__([sys.executable, SERVER, '--site', site, '--port', '0', '--qr', qr, *args], env=env,
                         preexec_fn=die_with_parent)

    def started(self):
        """(port, key) once the server says how to stop it."""
        text = self.until(r'Ctrl\+C')
        match = re.search(r'^\s*http://127\.0\.0\.1:(\d+)/teacher/\?key=(\S+)$', text, re.M)
        if not match:
            raise AssertionError(f'no teacher\'s address in the output:\n{text}')
        return int(match.group(1)), match.group(2)

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()

    def stop(self):
        self.kill()
        self.process.stdout.close()


def request(port, method, path, body=None, headers=None, address='127.0.0.1', timeout=30):
    """(status, headers as a dict of lower-case names, body bytes)."""
    connection = http.client.HTTPConnection(address, port, timeout=timeout)
    try:
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        all_headers = dict(headers or {})
        if body is not None and 'Content-Type' not in all_headers:
            all_headers['Content-Type'] = 'application/json'
        connection.request(method, path, body=body, headers=all_headers)
        response = connection.getresponse()
        headers = {k.lower(): v for k, v in response.getheaders()}
        # An event stream opened by mistake is not read: it would not end.
        body = b'' if headers.get('content-type', '').startswith('text/event-stream') else response.read()
        return response.status, headers, body
    finally:
        connection.close()


def post(port, path, body, headers=None, **kw):
    status, _, raw = request(port, 'POST', path, body, headers, **kw)
    return status, json.loads(raw) if raw else None


def state(port, key):
    status, _, raw = request(port, 'GET', '/class/state', headers={'X-Teacher-Key': key})
    assert status == 200, (status, raw)
    return json.loads(raw)


def readouts_body(device, run, readouts, seat=None, ended=False):
    return {'device': device, 'seat': seat, 'run': run,
            'readouts': [{'column': c, 'time': t, 'area': a} for c, t, a in readouts], 'ended': ended}


class Events:
    """The teacher's event stream, read on a thread of its own: each event
    with the monotonic time it arrived."""

    def __init__(self, port, key, address='127.0.0.1'):
        self.connection = http.client.HTTPConnection(address, port, timeout=60)
        self.connection.request('GET', f'/class/events?key={key}')
        self.response = self.connection.getresponse()
        self.events = []
        self.comments = 0
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        import time
        name, data = None, []
        try:
            for raw in self.response:
                line = raw.decode('utf-8').rstrip('\n')
                if line.startswith(':'):
                    with self.changed:
                        self.comments += 1
                        self.changed.notify_all()
                elif line.startswith('event: '):
                    name = line[7:]
                elif line.startswith('data: '):
                    data.append(line[6:])
                elif line == '' and name:
                    with self.changed:
                        self.events.append((name, json.loads('\n'.join(data)), time.monotonic()))
                        self.changed.notify_all()
                    name, data = None, []
        except (OSError, ValueError):
            pass
        with self.changed:
            self.events.append(('closed', None, time.monotonic()))
            self.changed.notify_all()

    def wait(self, test, timeout=10):
        """Waits until test(events) holds; the events."""
        with self.changed:
            self.changed.wait_for(lambda: test(self.events), timeout)
            return list(self.events)

    def named(self, name):
        with self.changed:
            return [data for n, data, _ in self.events if n == name]

    def close(self):
        try:
            self.connection.sock.shutdown(2)
        except (OSError, AttributeError):
            pass
        self.connection.close()
