#!/usr/bin/env python3
"""web/classroom_server.py as the classroom's devices meet it, in a network
namespace of its own (the test starts itself again inside one): two
network cards with school-like addresses, the second on the default route.
The server is reached on those addresses, its QR picture read back with
zbarimg, paths that lead out of the site refused, each file served with
its type, and Ctrl+C leaves nothing running.
"""
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, '..', '..', 'web', 'classroom_server.py')
INSIDE = 'CLASS_TEST_IN_NAMESPACE'
# (card, its address); the second carries the default route, so it is the
# one printed first and put in the QR code.
CARDS = [('desk0', '10.77.0.5'), ('lan0', '192.168.31.7')]
DEFAULT = CARDS[1]


def in_namespace():
    """Runs this file again in new user and network namespaces, with the
    cards set up in them."""
    setup = ['ip link set lo up']
    for i, (card, address) in enumerate(CARDS):
        setup += [f'ip link add {card} type veth peer name peer{i}',
                  f'ip addr add {address}/24 dev {card}',
                  f'ip link set {card} up', f'ip link set peer{i} up']
    gateway = DEFAULT[1].rsplit('.', 1)[0] + '.1'
    setup.append(f'ip route add default via {gateway} dev {DEFAULT[0]}')
    script = ' && '.join(setup) + ' && exec "$0" "$@"'
    env = dict(os.environ, **{INSIDE: '1'})
    try:
        return subprocess.run(['unshare', '--user', '--map-root-user', '--net', 'sh', '-ec', script,
                               sys.executable, os.path.abspath(__file__), *sys.argv[1:]], env=env).returncode
    except FileNotFoundError:
        sys.exit('unshare (util-linux) is needed to give the test a network of its own')


def site_fixture(top):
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
    for name, body in files.items():
        with open(os.path.join(site, name), 'wb') as f:
            f.write(body)
    with open(os.path.join(top, 'secret.txt'), 'wb') as f:
        f.write(b'NOT FOR PUPILS')
    os.symlink(os.path.join(top, 'secret.txt'), os.path.join(site, 'link-out'))
    return site, files


class Served:
    """classroom_server.py running in a session of its own, as from a
    terminal: its output read as it comes."""

    def __init__(self, site, qr, *args):
        self.process = subprocess.Popen([sys.executable, SERVER, '--site', site, '--port', '0', '--qr', qr, *args],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        start_new_session=True)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line)
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)
            self.changed.notify_all()

    def until(self, pattern, timeout=60):
        """The output up to the first line that matches `pattern`."""
        with self.changed:
            ok = self.changed.wait_for(lambda: None in self.lines or any(
                re.search(pattern, line) for line in self.lines), timeout)
            text = ''.join(line for line in self.lines if line)
        if not ok or not re.search(pattern, text):
            raise AssertionError(f'no line matching {pattern!r} in the output:\n{text}')
        return text

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.process.stdout.close()


def get(address, port, path, method='GET'):
    connection = http.client.HTTPConnection(address, port, timeout=30)
    try:
        connection.request(method, path)
        response = connection.getresponse()
        return response.status, response.getheader('Content-Type'), response.read()
    finally:
        connection.close()


class ClassroomServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix='class-server-')
        cls.site, cls.files = site_fixture(cls.top)
        cls.qr = os.path.join(cls.top, 'out', 'qr.png')
        cls.server = Served(cls.site, cls.qr)
        cls.output = cls.server.until(r'Ctrl\+C')
        cls.urls = re.findall(r'^\s*(http://\S+)$', cls.output, re.M)
        cls.port = int(cls.urls[0].rsplit(':', 1)[1].rstrip('/')) if cls.urls else None

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.top, ignore_errors=True)

    def test_prints_every_address_other_devices_can_use_the_default_route_first(self):
        want = [f'http://{a}:{self.port}/' for a in (DEFAULT[1], CARDS[0][1])]
        self.assertEqual(self.urls, want, self.output)
        self.assertIn('cannot be installed or used offline', self.output)
        self.assertIn('アプリとして入れることも、ネットワークなしで使うこともできません', self.output)

    def test_answers_on_each_address_it_prints(self):
        for url in self.urls:
            address = url.split('/')[2].rsplit(':', 1)[0]
            with self.subTest(address=address):
                self.assertEqual(get(address, self.port, '/'), (200, 'text/html; charset=utf-8',
                                                                self.files['index.html']))

    def test_the_qr_picture_holds_the_first_address(self):
        self.assertIn(f'{os.path.abspath(self.qr)}\n', self.output)
        read = subprocess.run(['zbarimg', '--quiet', '--raw', self.qr], capture_output=True, text=True)
        self.assertEqual((read.returncode, read.stdout.strip()), (0, self.urls[0]), read.stderr)

    def test_each_file_with_its_type(self):
        cases = [
            ('/', 'text/html; charset=utf-8', 'index.html'),
            ('/index.html?v=2', 'text/html; charset=utf-8', 'index.html'),
            ('/page.js', 'text/javascript; charset=utf-8', 'page.js'),
            ('/page.css', 'text/css; charset=utf-8', 'page.css'),
            ('/manifest.webmanifest', 'application/manifest+json', 'manifest.webmanifest'),
            ('/program.wasm', 'application/wasm', 'program.wasm'),
            ('/icon-32.png', 'image/png', 'icon-32.png'),
            ('/sub/deep.js', 'text/javascript; charset=utf-8', 'sub/deep.js'),
            ('/sub/%64eep.js', 'text/javascript; charset=utf-8', 'sub/deep.js'),
        ]
        for path, kind, name in cases:
            with self.subTest(path=path):
                self.assertEqual(get(DEFAULT[1], self.port, path), (200, kind, self.files[name]))
        status, kind, body = get(DEFAULT[1], self.port, '/program.wasm', 'HEAD')
        self.assertEqual((status, kind, body), (200, 'application/wasm', b''))

    def test_nothing_outside_the_site_nor_a_name_it_does_not_hold(self):
        paths = [
            '/../secret.txt', '/sub/../../secret.txt', '/%2e%2e/secret.txt', '/%2E%2E/secret.txt',
            '/..%2fsecret.txt', '/%2e%2e%2fsecret.txt', '/sub/%2e%2e/%2e%2e/secret.txt', '/%252e%252e/secret.txt',
            '/..\\secret.txt', '/..%5csecret.txt', '/sub/..%5c..%5csecret.txt', '//secret.txt',
            '/link-out', '/sub/./deep.js', '/sub//deep.js', '/sub/', '/missing.html', '/index.html%00.png',
            '/%ff', 'secret.txt', '/' + os.path.join(self.top, 'secret.txt').lstrip('/'),
        ]
        for path in paths:
            with self.subTest(path=path):
                status, _, body = get(DEFAULT[1], self.port, path)
                self.assertEqual(status, 404)
                self.assertNotIn(b'NOT FOR PUPILS', body)


class Stopping(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix='class-server-')
        self.site, _ = site_fixture(self.top)
        self.qr = os.path.join(self.top, 'qr.png')

    def tearDown(self):
        shutil.rmtree(self.top, ignore_errors=True)

    def test_ctrl_c_stops_it_and_leaves_nothing_running(self):
        served = Served(self.site, self.qr)
        try:
            port = int(re.search(r':(\d+)/$', served.until(r'Ctrl\+C'), re.M).group(1))
            self.assertEqual(get(DEFAULT[1], port, '/')[0], 200)
            # A terminal's Ctrl+C goes to every process of its foreground group.
            os.killpg(served.process.pid, signal.SIGINT)
            self.assertEqual(served.process.wait(timeout=30), 0)
            self.assertIn('stopped', served.until('stopped'))
            with self.assertRaises(ProcessLookupError):
                os.killpg(served.process.pid, 0)
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection((DEFAULT[1], port), timeout=10).close()
        finally:
            served.stop()

    def test_the_address_asked_for_goes_in_the_qr_code(self):
        served = Served(self.site, self.qr, '--address', CARDS[0][1])
        try:
            port = int(re.search(r':(\d+)/$', served.until(r'Ctrl\+C'), re.M).group(1))
            read = subprocess.run(['zbarimg', '--quiet', '--raw', self.qr], capture_output=True, text=True)
            self.assertEqual(read.stdout.strip(), f'http://{CARDS[0][1]}:{port}/')
        finally:
            served.stop()

    def test_a_port_in_use_is_named_with_the_way_to_another(self):
        taken = socket.socket()
        try:
            taken.bind(('0.0.0.0', 0))
            taken.listen()
            port = taken.getsockname()[1]
            run = subprocess.run([sys.executable, SERVER, '--site', self.site, '--port', str(port), '--qr', self.qr],
                                 capture_output=True, text=True, timeout=60)
        finally:
            taken.close()
        self.assertNotEqual(run.returncode, 0)
        self.assertIn('CLASS_PORT=', run.stderr)
        self.assertFalse(os.path.exists(self.qr))

    def test_a_folder_without_a_site_is_refused(self):
        run = subprocess.run([sys.executable, SERVER, '--site', os.path.join(self.site, 'sub'), '--qr', self.qr],
                             capture_output=True, text=True, timeout=60)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn('make web', run.stderr)


if __name__ == '__main__':
    if os.environ.get(INSIDE) != '1':
        sys.exit(in_namespace())
    unittest.main()
