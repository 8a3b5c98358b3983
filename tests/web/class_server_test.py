#!/usr/bin/env python3
"""web/classroom_server.py as the classroom's devices meet it, in a network
namespace of its own (the test starts itself again inside one): two
network cards with school-like addresses, the second on the default route,
beside the links no pupil reaches (a container's bridge, a virtual cable,
a tunnel, a card that is down). The server is reached on the addresses it
prints, its QR picture read back with zbarimg, paths that lead out of the
site refused, each file served with its type, and Ctrl+C leaves nothing
running.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

from class_harness import SERVER, Served, request, run_inside, site_fixture

# (card, its address): cards on a virtual cable (base0) stand for the
# school's; the second carries the default route, so it is printed first
# and put in the QR code.
CARDS = [('desk0', '10.77.0.5'), ('lan0', '192.168.31.7')]
DEFAULT = CARDS[1]
# Links with addresses that no pupil's device reaches: a container's bridge
# (up, with a cable in it), a bridge of virtual machines, a virtual cable,
# tunnels, and a card that is down.
UNREACHABLE = [('docker0', '172.17.0.1'), ('br-5e1f', '172.18.0.1'), ('vethc0ffee', '10.88.0.1'),
               ('tun7', '10.8.0.2'), ('vx0', '10.9.0.1'), ('wlan9', '10.66.0.9')]
SETUP = ['ip link add base0 type veth peer name base1', 'ip link set base0 up', 'ip link set base1 up']
for card, address in CARDS:
    SETUP += [f'ip link add link base0 name {card} type macvlan mode bridge',
              f'ip addr add {address}/24 dev {card}', f'ip link set {card} up']
SETUP += [f'ip route add default via {DEFAULT[1].rsplit(".", 1)[0]}.1 dev {DEFAULT[0]}',
          'ip link add docker0 type bridge', 'ip link add br-5e1f type bridge',
          'ip link add vethc0ffee type veth peer name vethpeer', 'ip link set vethpeer master docker0',
          'ip link set vethpeer up', 'ip tuntap add tun7 mode tun',
          'ip link add vx0 type vxlan id 5 dstport 4789 local 10.77.0.5',
          'ip link add link base0 name wlan9 type macvlan mode bridge']
for card, address in UNREACHABLE:
    SETUP += [f'ip addr add {address}/24 dev {card}']
    if card != 'wlan9':
        SETUP += [f'ip link set {card} up']


def get(address, port, path, method='GET'):
    status, headers, body = request(port, method, path, address=address)
    return status, headers.get('content-type'), body


def printed_urls(output):
    block = output.split('Open on the pupils\' devices:', 1)[1]
    return re.findall(r'^\s*(http://\S+)$', block.split('QR', 1)[0], re.M)


def read_qr(svg_file):
    """What zbarimg reads in the SVG's black squares, drawn 8 pixels to a
    module into a PBM picture, and the text under the code."""
    with open(svg_file, encoding='utf-8') as f:
        svg = f.read()
    width, height = map(int, re.search(r'viewBox="0 0 (\d+) (\d+)"', svg).groups())
    dx, dy = map(int, re.search(r'translate\((\d+),(\d+)\)', svg).groups())
    scale = 8
    pixels = [[0] * (width * scale) for _ in range(height * scale)]
    for x, y, w, h in re.findall(r'<rect x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)" fill="#000000"/>', svg):
        x, y, w, h = int(x) + dx, int(y) + dy, int(w), int(h)
        for row in range(y * scale, (y + h) * scale):
            pixels[row][x * scale:(x + w) * scale] = [1] * (w * scale)
    pbm = os.path.join(os.path.dirname(svg_file), 'qr-read.pbm')
    with open(pbm, 'w') as f:
        f.write(f'P1\n{width * scale} {height * scale}\n')
        f.writelines(' '.join(map(str, row)) + '\n' for row in pixels)
    read = subprocess.run(['zbarimg', '--quiet', '--raw', pbm], capture_output=True, text=True)
    captions = re.findall(r'<text[^>]*>([^<]*)</text>', svg)
    return read.stdout.strip(), captions


class ClassroomServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix='class-server-')
        cls.site, cls.files = site_fixture(cls.top)
        cls.qr = os.path.join(cls.top, 'out', 'qr.svg')
        cls.server = Served(cls.site, cls.qr, '--db', os.path.join(cls.top, 'db', 'classes.sqlite3'))
        cls.output = cls.server.until(r'Ctrl\+C')
        cls.urls = printed_urls(cls.output)
        cls.port = int(cls.urls[0].rsplit(':', 1)[1].rstrip('/')) if cls.urls else None

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.top, ignore_errors=True)

    def test_prints_the_addresses_other_devices_can_use_the_default_route_first(self):
        want = [f'http://{a}:{self.port}/' for a in (DEFAULT[1], CARDS[0][1])]
        self.assertEqual(self.urls, want, self.output)
        for card, address in UNREACHABLE:
            self.assertNotIn(address, self.output, card)
        self.assertIn(f'the QR code holds: http://{DEFAULT[1]}:{self.port}/\n', self.output)
        self.assertIn('cannot be installed or used offline', self.output)
        self.assertIn('アプリとして入れることも、ネットワークなしで使うこともできません', self.output)

    def test_prints_no_device_address_only_the_count(self):
        device = 'd' * 16
        status, _, _ = request(self.port, 'POST', '/class/join', {'device': device, 'seat': None},
                               address=DEFAULT[1])
        self.assertEqual(status, 200)
        text = self.server.until('device 1 joined')
        self.assertIn('端末 1 台目がつながりました', text)
        self.assertNotIn(device, text)
        # The device came from this machine's own address.
        self.assertEqual(text.count(DEFAULT[1]), self.output.count(DEFAULT[1]))

    def test_answers_on_each_address_it_prints(self):
        for url in self.urls:
            address = url.split('/')[2].rsplit(':', 1)[0]
            with self.subTest(address=address):
                self.assertEqual(get(address, self.port, '/'), (200, 'text/html; charset=utf-8',
                                                                self.files['index.html']))

    def test_the_qr_picture_holds_the_first_address_and_shows_it_under_the_code(self):
        self.assertIn(f'{os.path.abspath(self.qr)}\n', self.output)
        self.assertEqual(read_qr(self.qr), (self.urls[0], [self.urls[0]]))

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
        self.qr = os.path.join(self.top, 'qr.svg')
        self.db = ['--db', os.path.join(self.top, 'classes.sqlite3')]

    def tearDown(self):
        shutil.rmtree(self.top, ignore_errors=True)

    def test_ctrl_c_stops_it_and_leaves_nothing_running(self):
        served = Served(self.site, self.qr, *self.db)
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

    def test_the_address_asked_for_goes_in_the_qr_code_even_on_a_link_left_out(self):
        cases = [('--address', CARDS[0][1]), ('CLASS_ADDRESS', UNREACHABLE[0][1])]
        for how, address in cases:
            with self.subTest(how=how):
                if how == 'CLASS_ADDRESS':
                    served = Served(self.site, self.qr, *self.db, env=dict(os.environ, CLASS_ADDRESS=address))
                else:
                    served = Served(self.site, self.qr, *self.db, how, address)
                try:
                    output = served.until(r'Ctrl\+C')
                    port = int(re.search(r':(\d+)/$', output, re.M).group(1))
                    url = f'http://{address}:{port}/'
                    self.assertEqual(printed_urls(output)[0], url, output)
                    self.assertIn(f'the QR code holds: {url}\n', output)
                    self.assertEqual(read_qr(self.qr), (url, [url]))
                finally:
                    served.stop()

    def test_a_port_in_use_is_named_with_the_way_to_another(self):
        taken = socket.socket()
        try:
            taken.bind(('0.0.0.0', 0))
            taken.listen()
            port = taken.getsockname()[1]
            run = subprocess.run([sys.executable, SERVER, '--site', self.site, '--port', str(port), '--qr', self.qr,
                                  *self.db], capture_output=True, text=True, timeout=60)
        finally:
            taken.close()
        self.assertNotEqual(run.returncode, 0)
        self.assertIn('CLASS_PORT=', run.stderr)
        self.assertFalse(os.path.exists(self.qr))

    def test_an_address_that_is_no_address_is_refused(self):
        for address in ['<b>10.0.0.1</b>', '10.0.0.1/x', 'http://10.0.0.1', '10.0.0.1:80']:
            with self.subTest(address=address):
                run = subprocess.run([sys.executable, SERVER, '--site', self.site, '--qr', self.qr, *self.db,
                                      '--address', address], capture_output=True, text=True, timeout=60)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn('must be an IPv4 address or a host name', run.stderr)
                self.assertFalse(os.path.exists(self.qr))

    def test_a_folder_without_a_site_or_its_table_labels_is_refused(self):
        os.unlink(os.path.join(self.site, 'table.json'))
        cases = [(os.path.join(self.site, 'sub'), 'make web'), (self.site, 'table.json is missing')]
        for site, says in cases:
            with self.subTest(site=site):
                run = subprocess.run([sys.executable, SERVER, '--site', site, '--qr', self.qr, *self.db],
                                     capture_output=True, text=True, timeout=60)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(says, run.stderr)
                self.assertFalse(os.path.exists(self.qr))


if __name__ == '__main__':
    run_inside(__file__, unittest.main, SETUP)
