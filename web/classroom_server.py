#!/usr/bin/env python3
"""Serves the built site to the classroom's devices, and gathers the
class's readouts for the teacher's screen.

    classroom_server.py --site build-web/site [--port 8000] [--qr qr.svg]
                        [--address A] [--db PATH] [--max-devices 100]
                        [--rate 20] [--max-connections 256]

Listens on every address of the machine, prints each as a link the pupils
can open, and shows the link as a QR code in the terminal and in an SVG
picture (Debian's qrencode) for the projector, with the link written under
it. The site's own files are served, read-only; the pupils' pages post
their readouts to /class/, kept in SQLite; the teacher's screen, under
/teacher/, needs the key printed in this terminal. Ctrl+C stops it.
"""
import argparse
import ctypes
import hmac
import ipaddress
import json
import os
import posixpath
import re
import secrets
import shutil
import signal
import socket
import stat
import subprocess
import sys
import threading
import traceback
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from classroom.live import Allowance, Hub  # noqa: E402
from classroom.store import DEVICE, Refused, Store, check_join, check_readouts, parse_json  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.webmanifest': 'application/manifest+json',
    '.png': 'image/png',
    '.json': 'application/json',
    '.svg': 'image/svg+xml',
}

LARGEST_BODY = 4096
# The teacher's screen runs its own files only: nothing a device sent can
# run there even if it slipped into the page as markup.
TEACHER_POLICY = ("default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                  "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
                  "frame-ancestors 'none'")
TEACHER_HEADERS = [
    ('Content-Security-Policy', TEACHER_POLICY),
    ('X-Content-Type-Options', 'nosniff'),
    # The key is in the screen's address: it goes to no other site.
    ('Referrer-Policy', 'no-referrer'),
    ('X-Frame-Options', 'DENY'),
    ('Cache-Control', 'no-store'),
]
BUSY = (b'HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: 41\r\n'
        b'Retry-After: 1\r\nConnection: close\r\n\r\n{"error": "too many connections at once"}')
assert len(BUSY.split(b'\r\n\r\n', 1)[1]) == 41


def site_file(root, raw_path):
    """The file of the site that `raw_path` names, or None.

    Names are taken as the browser sends them: "..", ".", backslashes and
    empty segments, percent-encoded or not, name nothing, and neither does
    a link that leads out of the site."""
    path = raw_path.split('?', 1)[0].split('#', 1)[0]
    if not path.startswith('/') or path.startswith('//'):
        return None
    try:
        name = urllib.parse.unquote(path, errors='strict')
    except UnicodeDecodeError:
        return None
    if '\\' in name or '\0' in name or '%' in name:
        return None
    segments = name[1:].split('/')
    if name.endswith('/'):
        segments[-1] = 'index.html'
    if any(s in ('', '.', '..') for s in segments):
        return None
    file = os.path.realpath(os.path.join(root, *segments))
    if not file.startswith(root + os.sep) or not os.path.isfile(file):
        return None
    return file


class Server(ThreadingHTTPServer):
    # A whole class arriving at once waits in the queue, not for a retry.
    request_queue_size = 128
    daemon_threads = True

    def __init__(self, address, options):
        self.max_connections = options.max_connections
        self.open_count = 0
        self.open_lock = threading.Lock()
        self.stopping = threading.Event()
        super().__init__(address, Handler)

    def process_request(self, request, client_address):
        with self.open_lock:
            busy = self.open_count >= self.max_connections
            if not busy:
                self.open_count += 1
        if not busy:
            try:
                super().process_request(request, client_address)
            except BaseException:
                self._closed()
                raise
            return
        # Past the limit the answer comes at once, from this thread; the
        # others' connections go on.
        try:
            request.setblocking(False)
            try:
                request.recv(65536)
            except OSError:
                pass
            request.setblocking(True)
            request.settimeout(0.5)
            request.sendall(BUSY)
            request.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        self.shutdown_request(request)

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self._closed()

    def _closed(self):
        with self.open_lock:
            self.open_count -= 1


class Handler(BaseHTTPRequestHandler):
    server_version = 'lesson'
    sys_version = ''
    protocol_version = 'HTTP/1.1'
    # A connection that sends nothing for this long is let go, so that
    # idle ones do not hold the places of the class.
    timeout = 10

    # -- nothing is logged: no addresses, and never the key in a path

    def log_message(self, format, *args):
        pass

    def log_request(self, code='-', size='-'):
        pass

    # -- answers

    def answer(self, status, body=b'', kind='application/json', headers=(), teacher=False):
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        if teacher:
            for name, value in TEACHER_HEADERS:
                self.send_header(name, value)
        else:
            self.send_header('X-Content-Type-Options', 'nosniff')
            self.send_header('Cache-Control', 'no-store')
        for name, value in headers:
            self.send_header(name, value)
        if self.close_connection:
            self.send_header('Connection', 'close')
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)

    def json(self, status, value, **kw):
        self.answer(status, json.dumps(value, ensure_ascii=False).encode('utf-8'), **kw)

    def refuse(self, status, reason, **kw):
        headers = [('Retry-After', '1')] if status in (429, 503) else []
        self.json(status, {'error': reason}, headers=headers, **kw)

    def send_error(self, code, message=None, explain=None):
        # The request line or headers could not be read: a plain refusal.
        self.close_connection = True
        try:
            self.refuse(code, message or HTTPStatus(code).phrase)
        except OSError:
            pass

    # -- routes

    def do_GET(self):
        self.route()

    def do_HEAD(self):
        self.route()

    def do_POST(self):
        self.route()

    def route(self):
        path, _, query = self.path.partition('?')
        self.query = urllib.parse.parse_qs(query.split('#', 1)[0])
        routes = {
            '/class/hello': ('GET', self.hello),
            '/class/join': ('POST', self.join),
            '/class/readouts': ('POST', self.readouts),
            '/class/state': ('GET', self.state),
            '/class/new': ('POST', self.new_class),
            '/class/csv': ('GET', self.csv),
            '/class/events': ('GET', self.events),
        }
        try:
            if path in routes:
                method, action = routes[path]
                if self.command != method and not (method == 'GET' and self.command == 'HEAD'):
                    self.close_connection = True
                    raise Refused(405, f'{path} takes {method} only')
                if self.command == 'POST':
                    self.same_site()
                action()
            elif path.startswith('/class/'):
                raise Refused(404, 'no such action')
            elif self.command == 'POST':
                self.close_connection = True
                raise Refused(405, 'only the class takes posts')
            elif path == '/teacher':
                self.answer(301, headers=[('Location', '/teacher/' + ('?' + query if query else ''))],
                            kind='text/plain', teacher=True)
            elif path.startswith('/teacher/'):
                self.teacher_file(path)
            else:
                self.site_file()
        except Refused as e:
            self.refuse(e.status, e.reason, teacher=path.startswith(('/teacher', '/class/')))
        except OSError:
            # The device went away mid-answer.
            self.close_connection = True
        except Exception:
            traceback.print_exc()
            self.close_connection = True
            self.refuse(500, 'the server failed; see its terminal')

    def same_site(self):
        """A post from another site's page is refused: its Origin is not
        this server's own."""
        origin = self.headers.get('Origin')
        if origin is not None and origin != f'http://{self.headers.get("Host", "")}':
            self.close_connection = True
            raise Refused(403, 'a post from another site is refused')

    def has_key(self, given):
        key = self.server.key.encode()
        return given is not None and hmac.compare_digest(given.encode('utf-8', 'replace'), key)

    def teacher_only(self, given):
        if not self.has_key(given):
            raise Refused(403, 'the teacher\'s key is missing or wrong')

    def header_key(self):
        self.teacher_only(self.headers.get('X-Teacher-Key'))

    def query_key(self):
        self.teacher_only((self.query.get('key') or [None])[0])

    def body(self):
        """The JSON object posted, after the checks of size and type."""
        if self.headers.get('Transfer-Encoding'):
            self.close_connection = True
            raise Refused(411, 'send the body with a Content-Length')
        try:
            length = int(self.headers.get('Content-Length', ''))
        except ValueError:
            self.close_connection = True
            raise Refused(411, 'send the body with a Content-Length')
        if length < 0:
            self.close_connection = True
            raise Refused(400, 'a negative Content-Length')
        if length > LARGEST_BODY:
            # Not read: the connection closes instead.
            self.close_connection = True
            raise Refused(413, f'the body is larger than {LARGEST_BODY} bytes')
        body = self.rfile.read(length)
        if len(body) < length:
            self.close_connection = True
            raise Refused(400, 'the body ended early')
        kind = (self.headers.get('Content-Type') or '').split(';', 1)[0].strip().lower()
        if kind != 'application/json':
            raise Refused(415, 'send the body as application/json')
        obj = parse_json(body)
        device = obj.get('device')
        if isinstance(device, str) and DEVICE.match(device) and not self.server.allowance.take(device):
            raise Refused(429, 'too many requests from this device')
        return obj

    def hello(self):
        self.json(200, {'lesson': 'class'})

    def joined(self, events):
        for name, number, _ in events:
            if name == 'joined':
                print(f'  端末 {number} 台目がつながりました / device {number} joined', flush=True)

    def join(self):
        device, seat = check_join(self.body())
        number, events = self.server.store.join(device, seat)
        self.json(200, {'number': number})
        self.joined(events)

    def readouts(self):
        stored, number, events = self.server.store.readouts(*check_readouts(self.body()))
        self.json(200, {'stored': stored, 'number': number})
        self.joined(events)

    def state(self):
        self.header_key()
        state, _ = self.server.store.snapshot()
        self.json(200, state, teacher=True)

    def new_class(self):
        self.header_key()
        length = self.headers.get('Content-Length', '0')
        if length not in ('', '0'):
            self.body()
        state = self.server.store.new_class()
        print(f'新しい授業 / a new class ({state["class"]["id"]})', flush=True)
        self.json(200, state, teacher=True)

    def csv(self):
        self.header_key()
        # ?class=I: an earlier class, kept in the file.
        asked = (self.query.get('class') or [None])[0]
        if asked is not None and not re.fullmatch(r'[1-9][0-9]{0,9}', asked):
            raise Refused(400, 'class must be a class number')
        class_id, text = self.server.store.csv(int(asked) if asked else None)
        self.answer(200, '\ufeff'.encode('utf-8') + text.encode('utf-8'), kind='text/csv; charset=utf-8',
                    headers=[('Content-Disposition', f'attachment; filename="class-{class_id}.csv"')],
                    teacher=True)

    def events(self):
        self.query_key()
        hub = self.server.hub
        listener = hub.listen()
        try:
            state, last = self.server.store.snapshot()
            self.close_connection = True
            self.send_response(200)
            self.send_header('Content-Type', 'text/event-stream; charset=utf-8')
            for name, value in TEACHER_HEADERS:
                self.send_header(name, value)
            self.send_header('Connection', 'close')
            self.end_headers()
            if self.command == 'HEAD':
                return
            self.wfile.write(b'retry: 1000\n\n' + sse('state', state))
            self.wfile.flush()
            while not self.server.stopping.is_set():
                events = listener.take(self.server.heartbeat)
                if listener.dropped:
                    break
                out = []
                for name, data, row in events:
                    if name == 'joined' or (name == 'readout' and row <= last):
                        continue
                    if name == 'state':
                        last = row
                    out.append(sse(name, data))
                self.wfile.write(b''.join(out) or b': still here\n\n')
                self.wfile.flush()
        except (OSError, ValueError):
            pass
        finally:
            hub.leave(listener)

    # -- files

    def teacher_file(self, path):
        root = self.server.teacher
        name = path[len('/teacher'):]
        if name in ('/', '/index.html'):
            self.query_key()
        file = site_file(root, name) if root else None
        if file is None:
            raise Refused(404, 'no such file')
        self.send_file(file, teacher=True)

    def site_file(self):
        file = site_file(self.server.root, self.path)
        if file is None:
            self.answer(404, b'not found\n', kind='text/plain; charset=utf-8')
            return
        # A new build shows at the next visit; the page keeps its own copies.
        self.send_file(file, headers=[('Cache-Control', 'no-cache')])

    def send_file(self, file, headers=(), teacher=False):
        try:
            with open(file, 'rb') as f:
                body = f.read()
        except OSError:
            raise Refused(404, 'no such file')
        kind = TYPES.get(posixpath.splitext(file)[1], 'application/octet-stream')
        self.send_response(200)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        for name, value in (TEACHER_HEADERS if teacher else [('X-Content-Type-Options', 'nosniff')]):
            self.send_header(name, value)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)


def sse(name, data):
    return f'event: {name}\ndata: {json.dumps(data, ensure_ascii=False)}\n\n'.encode('utf-8')


# -- the machine's addresses

# Kinds of link no pupil's device reaches: bridges and cables between this
# machine and its containers or virtual machines, and tunnels.
VIRTUAL = {'bridge', 'veth', 'tun', 'tap', 'vxlan', 'geneve', 'wireguard', 'dummy', 'ipip', 'gre', 'gretap',
           'sit', 'ip6tnl', 'vti', 'nlmon', 'ifb', 'vcan', 'erspan', 'ip6gre'}


def addresses(named=None):
    """The machine's IPv4 addresses other devices can reach, the one of the
    default route's interface first: links that are up and not virtual,
    and the address `named` whatever its link."""
    def ip(*args):
        out = subprocess.run(['ip', '-j', *args], capture_output=True, text=True, check=True).stdout
        return json.loads(out or '[]')
    links = {link['ifname']: link for link in ip('-d', 'link', 'show')}
    found = []
    for link in ip('-4', 'addr', 'show'):
        info = links.get(link['ifname'], link)
        kind = (info.get('linkinfo') or {}).get('info_kind')
        up = 'UP' in info.get('flags', []) and info.get('operstate') != 'DOWN'
        for entry in link.get('addr_info', []):
            address = ipaddress.ip_address(entry['local'])
            if entry['local'] == named:
                found.append((link['ifname'], entry['local']))
            elif up and kind not in VIRTUAL and not (address.is_loopback or address.is_link_local):
                found.append((link['ifname'], entry['local']))
    default = {route.get('dev') for route in ip('-4', 'route', 'show', 'default')}
    found.sort(key=lambda f: (f[1] != named, f[0] not in default))
    return [a for _, a in found]


def write_qr(url, picture):
    """The terminal's QR code of `url`, and an SVG picture of it with the
    link written under it for a pupil who types it."""
    qrencode = shutil.which('qrencode')
    if not qrencode:
        print('  (qrencode がないので QR コードは出せません / no qrencode: apt install qrencode)')
        return
    kind = 'ANSIUTF8' if sys.stdout.isatty() else 'UTF8'
    subprocess.run([qrencode, '-t', kind, '-m', '2', url], check=True)
    svg = subprocess.run([qrencode, '-t', 'SVG', '-m', '4', '-o', '-', url],
                         capture_output=True, text=True, check=True).stdout
    svg = with_caption(svg, url)
    os.makedirs(os.path.dirname(os.path.abspath(picture)), exist_ok=True)
    with open(picture, 'w', encoding='utf-8') as f:
        f.write(svg)
    print(f'  QR コードの画像 / the QR code as a picture: {os.path.abspath(picture)}')


def with_caption(svg, url):
    """qrencode's SVG, taller by a band that holds `url` in large type."""
    match = re.search(r'viewBox="0 0 (\d+) (\d+)"', svg)
    size = int(match.group(1))
    band = max(6, size // 5)
    taller = size + band
    svg = svg.replace(match.group(0), f'viewBox="0 0 {size} {taller}"', 1)
    svg = re.sub(r'<svg width="[^"]*" height="[^"]*"', f'<svg width="{size * 24}" height="{taller * 24}"', svg, 1)
    # The URL holds no markup characters (the address and port only), but it
    # goes into the picture escaped all the same.
    text = url.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')
    # As large as fits across the code, a monospace letter being about 0.6 of its size.
    font = min(band * 0.6, (size - 4) / (0.62 * len(url)))
    caption = (f'<rect x="0" y="{size}" width="{size}" height="{band}" fill="#ffffff"/>'
               f'<text x="{size / 2:g}" y="{size + band * 0.45:g}" text-anchor="middle" '
               f'font-family="DejaVu Sans Mono, monospace" font-size="{font:.2f}" fill="#000000">{text}</text>')
    return svg.replace('</svg>', caption + '</svg>', 1)


# -- the teacher's key and the table's labels

def teacher_key(database):
    """The key kept beside the database (mode 0600), made at the first start."""
    path = os.path.splitext(database)[0] + '.key'
    try:
        with open(path, encoding='ascii') as f:
            key = f.read().strip()
        if re.fullmatch(r'[A-Za-z0-9_-]{32,}', key):
            if stat.S_IMODE(os.stat(path).st_mode) & 0o077:
                try:
                    os.chmod(path, 0o600)
                except OSError:
                    pass
            return key, path
    except (OSError, UnicodeDecodeError):
        pass
    key = secrets.token_urlsafe(24)
    try:
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        if os.path.exists(path):
            os.unlink(path)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, 'w', encoding='ascii') as f:
            f.write(key + '\n')
        return key, path
    except OSError:
        return key, None


def labels(site):
    path = os.path.join(site, 'table.json')
    try:
        with open(path, encoding='utf-8') as f:
            value = json.load(f)['labels']
        if isinstance(value, list) and len(value) == 2 and all(isinstance(v, str) and v for v in value):
            return value
    except (OSError, ValueError, KeyError, TypeError):
        pass
    sys.exit(f'{path} is missing or holds no {{"labels": [time, area]}}: make web writes it')


def default_database():
    data = os.environ.get('XDG_DATA_HOME') or os.path.join(os.path.expanduser('~'), '.local', 'share')
    return os.path.join(data, 'triangle-lesson', 'classes.sqlite3')


def options(argv=None):
    parser = argparse.ArgumentParser(description='Serve the lesson to the classroom, and gather its readouts')
    parser.add_argument('--site', required=True)
    parser.add_argument('--port', type=int, default=8000)
    parser.add_argument('--qr', default='classroom-qr.svg', help='where to write the QR code picture (SVG)')
    parser.add_argument('--address', default=os.environ.get('CLASS_ADDRESS') or None,
                        help='the address for the QR code (one of those printed); CLASS_ADDRESS too')
    parser.add_argument('--db', default=os.environ.get('CLASS_DB') or default_database(),
                        help='the database of the classes; CLASS_DB too (default: %(default)s)')
    parser.add_argument('--teacher', default=os.path.join(HERE, 'teacher'),
                        help='the folder of the teacher\'s screen')
    parser.add_argument('--max-devices', type=int, default=100, help='devices in a class')
    parser.add_argument('--rate', type=float, default=20, help='requests a second from one device')
    parser.add_argument('--burst', type=int, default=40, help='requests at once from one device')
    parser.add_argument('--max-connections', type=int, default=256, help='connections open at once')
    parser.add_argument('--heartbeat', type=float, default=15, help='seconds between the events\' keep-alives')
    return parser.parse_args(argv)


def few_heaps():
    """Keeps the C library to two heaps. Each connection has a thread,
    and glibc would give threads heaps of their own, up to eight a core,
    that it never returns: the memory would grow class after class."""
    try:
        ctypes.CDLL(None).mallopt(-8, 2)  # M_ARENA_MAX
    except (OSError, AttributeError):
        pass


def main():
    args = options()
    few_heaps()
    root = os.path.realpath(args.site)
    if not os.path.isfile(os.path.join(root, 'index.html')):
        sys.exit(f'{args.site} holds no site (make web builds it)')
    table = labels(root)
    if args.address and not re.fullmatch(r'[A-Za-z0-9.-]{1,253}', args.address):
        sys.exit(f'--address / CLASS_ADDRESS must be an IPv4 address or a host name, not {args.address!r}')
    try:
        server = Server(('0.0.0.0', args.port), args)
    except OSError as e:
        sys.exit(f'ポート {args.port} が使えません / port {args.port} cannot be used ({e.strerror}): '
                 'make serve-class CLASS_PORT=8001')
    server.root = root
    server.teacher = os.path.realpath(args.teacher) if os.path.isdir(args.teacher) else None
    server.hub = Hub()
    server.allowance = Allowance(args.rate, args.burst)
    server.heartbeat = args.heartbeat
    database = os.path.abspath(args.db)
    server.store = Store(database, table, args.max_devices, say=print, publish=server.hub.publish)
    server.key, key_file = teacher_key(database)
    port = server.server_address[1]

    found = addresses(args.address)
    urls = [f'http://{a}:{port}/' for a in found]
    print('学習のページを教室に配っています。子どもの端末で開くアドレス:')
    print('The lesson is served to the classroom. Open on the pupils\' devices:')
    for url in urls:
        print(f'  {url}')
    if not urls:
        print('  (ネットワークにつながっていません / this machine is on no network:'
              f' only http://127.0.0.1:{port}/ here)')
    chosen = f'http://{args.address}:{port}/' if args.address else (urls[0] if urls else None)
    if chosen:
        print(f'QR コードのアドレス / the QR code holds: {chosen}')
        write_qr(chosen, args.qr)
    print('http のアドレスでは学習は動きますが、アプリとして入れることも、ネットワークなしで使うこともできません')
    print('(それには https のサイトが要ります)。')
    print('Over plain http the lesson runs, but it cannot be installed or used offline (that needs an https site).')
    print(f'読み取りの記録 / the readouts are kept in: {database}')
    print('先生の画面 (先生の端末だけで開き、映さないでください) / the teacher\'s screen, for the teacher\'s own '
          'screen only, not to be shown:')
    print(f'  http://127.0.0.1:{port}/teacher/?key={server.key}')
    if key_file is None:
        print('  (鍵を保存できないので、次に起動すると変わります / the key could not be kept: it changes at the next start)')
    print('止めるには Ctrl+C / Ctrl+C stops it.', flush=True)
    # Ctrl+C stops it even when started with SIGINT ignored (in the
    # background of a script), and so does SIGTERM.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.stopping.set()
        server.server_close()
    print('\n止めました / stopped.', flush=True)


if __name__ == '__main__':
    main()
