#!/usr/bin/env python3
"""The classroom server when things go wrong, in namespaces the test makes
(its own network, and its own mounts for a small disk): killed with
SIGKILL in the middle of a class, its database read-only, its disk full.
Nothing that was acknowledged is lost, nothing is kept twice, the lesson
is still served, and the readouts it cannot keep are refused with 503 so
that the pages keep them and send them again.
"""
import http.client
import json
import os
import shutil
import stat
import subprocess
import tempfile
import threading
import time
import unittest

from class_harness import Events, Served, post, readouts_body, request, run_inside, site_fixture, state


def device(n):
    return f'fault-{n:04d}-abcdefghij'


def mount_tmpfs(folder, size):
    os.makedirs(folder, exist_ok=True)
    subprocess.run(['mount', '-t', 'tmpfs', '-o', f'size={size},mode=0700', 'tmpfs', folder], check=True)


def remount(folder, mode):
    subprocess.run(['mount', '-o', f'remount,{mode}', folder], check=True)


class Faults(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix='class-faults-')
        self.site, self.files = site_fixture(self.top)
        self.folder = os.path.join(self.top, 'data')
        self.db = os.path.join(self.folder, 'classes.sqlite3')
        self.servers = []

    def tearDown(self):
        for served in self.servers:
            served.stop()
        subprocess.run(['umount', self.folder], capture_output=True)
        shutil.rmtree(self.top, ignore_errors=True)

    def serve(self):
        served = Served(self.site, os.path.join(self.top, 'qr.svg'), '--db', self.db)
        self.servers.append(served)
        port, key = served.started()
        return served, port, key

    def kept(self, port, key):
        return sorted((r['device'], r['run'], r['column'], r['time'], r['area'])
                      for r in state(port, key)['readouts'])

    def test_killed_in_the_middle_of_a_class_it_loses_nothing_acknowledged(self):
        served, port, key = self.serve()
        acknowledged, tried = [], []
        lock = threading.Lock()
        stop = threading.Event()

        def pupil(n):
            for column in range(1, 11):
                if stop.is_set():
                    return
                readout = (device(n), f'run-{n:04d}', column, column / 10, column * 1.5)
                with lock:
                    tried.append(readout)
                try:
                    status, _ = post(port, '/class/readouts',
                                     readouts_body(device(n), f'run-{n:04d}', [readout[2:]]), timeout=5)
                except OSError:
                    return
                if status == 200:
                    with lock:
                        acknowledged.append(readout)

        pupils = [threading.Thread(target=pupil, args=(n,)) for n in range(30)]
        for p in pupils:
            p.start()
        deadline = time.monotonic() + 30
        while len(acknowledged) < 100 and time.monotonic() < deadline:
            time.sleep(0.002)
        served.kill()
        stop.set()
        for p in pupils:
            p.join(30)
        self.assertGreaterEqual(len(acknowledged), 100)

        served, port, again = self.serve()
        # The teacher's address stays the same, its key in a file for the user alone.
        self.assertEqual(again, key)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.folder, 'classes.key')).st_mode), 0o600)
        kept = self.kept(port, key)
        self.assertEqual(sorted(set(acknowledged) - set(kept)), [])
        self.assertEqual(len(kept), len(set(kept)))
        # The pages send again what was not acknowledged, and some of what
        # was (an answer lost in the crash): each is kept once.
        for name, run, column, time_, area in tried:
            status, answer = post(port, '/class/readouts', readouts_body(name, run, [(column, time_, area)]))
            self.assertEqual((status, answer['stored']), (200, [column]))
        self.assertEqual(self.kept(port, key), sorted(tried))

    def test_a_read_only_database_is_said_once_and_the_lesson_goes_on(self):
        mount_tmpfs(self.folder, '4m')
        served, port, key = self.serve()
        before = readouts_body(device(1), 'run-before', [(1, 0.1, 1.0), (2, 0.2, 2.0)])
        self.assertEqual(post(port, '/class/readouts', before)[0], 200)
        served.kill()
        remount(self.folder, 'ro')

        served, port, again = self.serve()
        self.assertEqual(again, key)
        output = served.text()
        self.assertEqual(output.count('the database cannot be written'), 1, output)
        self.assertEqual(request(port, 'GET', '/')[2], self.files['index.html'])
        self.assertEqual(request(port, 'GET', '/class/hello')[0], 200)
        # The teacher's screen still shows what the file holds.
        self.assertEqual([r['column'] for r in state(port, key)['readouts']], [1, 2])
        later = readouts_body(device(2), 'run-later', [(1, 0.3, 3.0)])
        for _ in range(3):
            status, answer = post(port, '/class/readouts', later)
            self.assertEqual(status, 503)
            self.assertIn('not writable', answer['error'])
        self.assertEqual(post(port, '/class/join', {'device': device(3), 'seat': None})[0], 503)
        self.assertEqual(post(port, '/class/new', None, {'X-Teacher-Key': key})[0], 503)
        self.assertEqual(served.text().count('the database cannot be written'), 1, served.text())

        remount(self.folder, 'rw')
        events = Events(port, key)
        try:
            self.assertEqual(post(port, '/class/readouts', later)[0], 200)
            got = events.wait(lambda got: any(n == 'readout' for n, _, _ in got))
            self.assertEqual([d['device'] for n, d, _ in got if n == 'readout'], [device(2)])
        finally:
            events.close()
        self.assertIn('the database can be written again', served.text())
        self.assertEqual(len(state(port, key)['readouts']), 3)

    def test_a_full_disk_refuses_what_it_cannot_keep_and_keeps_it_once_there_is_room(self):
        mount_tmpfs(self.folder, '1m')
        served, port, key = self.serve()
        filler = os.path.join(self.folder, 'filler')
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(fd, b'\0' * 4096):
                pass
        except OSError:
            pass
        finally:
            os.close(fd)
        acknowledged, refused = [], []
        for n in range(2000):
            body = readouts_body(device(n // 10), f'run-{n // 10:04d}', [(n % 10 + 1, 0.1, 1.0)])
            status, answer = post(port, '/class/readouts', body)
            if status == 200:
                acknowledged.append(body)
            else:
                self.assertEqual(status, 503, answer)
                self.assertIn('not writable', answer['error'])
                refused.append(body)
                if len(refused) == 5:
                    break
        self.assertEqual(len(refused), 5, 'the disk never filled')
        output = served.text()
        self.assertEqual(output.count('the database cannot be written'), 1, output)
        self.assertIn('disk is full', output)
        self.assertEqual(request(port, 'GET', '/')[2], self.files['index.html'])

        def key_of(body):
            return body['device'], body['run'], body['readouts'][0]['column']
        kept = sorted((r['device'], r['run'], r['column']) for r in state(port, key)['readouts'])
        self.assertEqual(kept, sorted(key_of(b) for b in acknowledged))

        os.unlink(filler)
        for body in refused + acknowledged[-3:]:
            self.assertEqual(post(port, '/class/readouts', body)[0], 200)
        kept = sorted((r['device'], r['run'], r['column']) for r in state(port, key)['readouts'])
        self.assertEqual(kept, sorted(key_of(b) for b in acknowledged + refused))
        self.assertIn('the database can be written again', served.text())


if __name__ == '__main__':
    run_inside(__file__, unittest.main)
