#!/usr/bin/env python3
"""Serves the built site to the classroom's devices.

    classroom_server.py --site build-web/site [--port 8000] [--qr qr.png]
                        [--address A]

Listens on every address of the machine, prints each as a link the pupils
can open, and shows the link as a QR code in the terminal and in a PNG
(Debian's qrencode) for the projector. Only the site's own files are
served, read-only; anything else is 404. Ctrl+C stops it.
"""
import argparse
import ipaddress
import json
import os
import posixpath
import shutil
import signal
import socket
import subprocess
import sys
import threading
import urllib.parse
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.webmanifest': 'application/manifest+json',
    '.png': 'image/png',
    '.json': 'application/json',
    '.svg': 'image/svg+xml',
}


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


class Handler(SimpleHTTPRequestHandler):
    server_version = 'lesson'
    sys_version = ''
    seen = set()
    seen_lock = threading.Lock()

    def send_head(self):
        file = site_file(self.server.root, self.path)
        if file is None:
            self.send_error(404)
            return None
        try:
            body = open(file, 'rb')
        except OSError:
            self.send_error(404)
            return None
        self.send_response(200)
        self.send_header('Content-Type', TYPES.get(posixpath.splitext(file)[1], 'application/octet-stream'))
        self.send_header('Content-Length', str(os.fstat(body.fileno()).st_size))
        # A new build shows at the next visit; the page keeps its own copies.
        self.send_header('Cache-Control', 'no-cache')
        self.send_header('X-Content-Type-Options', 'nosniff')
        self.end_headers()
        return body

    def log_message(self, format, *args):
        pass

    def log_request(self, code='-', size='-'):
        # One line for each device that comes, not one for each file.
        device = self.client_address[0]
        with self.seen_lock:
            if device in self.seen:
                return
            self.seen.add(device)
            count = len(self.seen)
        print(f'  端末 {count} 台目がつながりました / device {count} connected: {device}', flush=True)


def addresses():
    """The machine's IPv4 addresses other devices can reach, the one of the
    default route's interface first."""
    if not shutil.which('ip'):
        return routed_address()

    def ip(*args):
        out = subprocess.run(['ip', '-j', *args], capture_output=True, text=True, check=True).stdout
        return json.loads(out or '[]')
    found = []
    for link in ip('-4', 'addr', 'show', 'up'):
        for entry in link.get('addr_info', []):
            address = ipaddress.ip_address(entry['local'])
            if not (address.is_loopback or address.is_link_local):
                found.append((link['ifname'], str(address)))
    default = {route.get('dev') for route in ip('-4', 'route', 'show', 'default')}
    found.sort(key=lambda f: f[0] not in default)
    return [a for _, a in found]


def routed_address():
    """Where there is no `ip` (Windows, macOS, a bare Linux), the address
    the default route leaves from: a UDP socket "connected" to a
    documentation address sends nothing, but is given that address."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.connect(('192.0.2.1', 9))
        address = ipaddress.ip_address(probe.getsockname()[0])
    except OSError:
        return []
    finally:
        probe.close()
    return [] if address.is_loopback or address.is_link_local or address.is_unspecified else [str(address)]


def show_qr(url, png):
    qrencode = shutil.which('qrencode')
    if not qrencode:
        print('  (qrencode がないので QR コードは出せません / no qrencode: apt install qrencode)')
        return
    kind = 'ANSIUTF8' if sys.stdout.isatty() else 'UTF8'
    subprocess.run([qrencode, '-t', kind, '-m', '2', url], check=True)
    os.makedirs(os.path.dirname(os.path.abspath(png)), exist_ok=True)
    subprocess.run([qrencode, '-o', png, '-s', '16', '-m', '4', url], check=True)
    print(f'  QR コードの画像 / the QR code as a picture: {os.path.abspath(png)}')


def main():
    parser = argparse.ArgumentParser(description='Serve the lesson to the classroom')
    parser.add_argument('--site', required=True)
    parser.add_argument('--port', type=int, default=8000)
    parser.add_argument('--qr', default='classroom-qr.png', help='where to write the QR code picture')
    parser.add_argument('--address', help='the address for the QR code (one of those printed)')
    args = parser.parse_args()

    root = os.path.realpath(args.site)
    if not os.path.isfile(os.path.join(root, 'index.html')):
        sys.exit(f'{args.site} holds no site (make web builds it)')
    try:
        server = ThreadingHTTPServer(('0.0.0.0', args.port), Handler)
    except OSError as e:
        sys.exit(f'ポート {args.port} が使えません / port {args.port} cannot be used ({e.strerror}): '
                 'make serve-class CLASS_PORT=8001, or --port 8001')
    server.daemon_threads = True
    server.root = root
    port = server.server_address[1]

    found = addresses()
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
        show_qr(chosen, args.qr)
    print('http のアドレスでは学習は動きますが、アプリとして入れることも、ネットワークなしで使うこともできません')
    print('(それには https のサイトが要ります)。')
    print('Over plain http the lesson runs, but it cannot be installed or used offline (that needs an https site).')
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
        server.server_close()
    print('\n止めました / stopped.', flush=True)


if __name__ == '__main__':
    main()
