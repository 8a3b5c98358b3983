#!/usr/bin/env python3
"""The class as the pupils' pages and the teacher's screen meet the
classroom server, in plain HTTP on the loopback of a network namespace the
test makes: what a device sends is kept once and pushed to the teacher's
events; anything but the page's own shape is refused with its reason and
keeps nothing; every teacher action needs the key; past a limit one
device or connection is refused and the others go on.
"""
import http.client
import json
import os
import re
import shutil
import signal
import socket
import sqlite3
import tempfile
import threading
import time
import unittest

from class_harness import (LABELS, Events, Served, post, readouts_body, request, run_inside, site_fixture, state,
                           teacher_fixture)

A = 'deviceA-0123456789'
B = 'deviceB-0123456789'


def device(n):
    return f'pupil-{n:04d}-abcdefghij'


def start(top, *args):
    site, _ = site_fixture(top)
    teacher, files = teacher_fixture(top)
    db = os.path.join(top, 'data', 'classes.sqlite3')
    served = Served(site, os.path.join(top, 'qr.svg'), '--db', db, '--teacher', teacher, *args)
    port, key = served.started()
    return served, port, key, db, files


def rows(db, query):
    connection = sqlite3.connect(f'file:{db}?mode=ro', uri=True)
    try:
        return connection.execute(query).fetchall()
    finally:
        connection.close()


class Class(unittest.TestCase):
    """One server for the tests that read what they wrote; each test uses
    its own devices, or starts a new class first."""

    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix='class-api-')
        cls.served, cls.port, cls.key, cls.db, cls.teacher_files = start(cls.top, '--heartbeat', '0.5')

    @classmethod
    def tearDownClass(cls):
        cls.served.stop()
        shutil.rmtree(cls.top, ignore_errors=True)

    def new_class(self):
        status, snapshot = post(self.port, '/class/new', None, {'X-Teacher-Key': self.key})
        self.assertEqual(status, 200)
        return snapshot

    def test_hello_answers_the_page_and_is_never_cached(self):
        status, headers, body = request(self.port, 'GET', '/class/hello')
        self.assertEqual((status, json.loads(body)), (200, {'lesson': 'class'}))
        self.assertEqual(headers['cache-control'], 'no-store')

    def test_devices_are_counted_by_their_id_not_their_address(self):
        self.new_class()
        # (device, seat, the address it comes from, its number)
        cases = [(A, None, '127.0.0.1', 1), (B, '7', '127.0.0.1', 2), (A, '12', '127.0.0.2', 1),
                 (device(1), None, '127.0.0.2', 3)]
        for name, seat, source, number in cases:
            with self.subTest(device=name, source=source):
                connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=30,
                                                        source_address=(source, 0))
                connection.request('POST', '/class/join', json.dumps({'device': name, 'seat': seat}),
                                   {'Content-Type': 'application/json'})
                response = connection.getresponse()
                self.assertEqual((response.status, json.loads(response.read())), (200, {'number': number}))
                connection.close()
        snapshot = state(self.port, self.key)
        self.assertEqual(snapshot['devices'], [{'device': A, 'number': 1, 'seat': '12'},
                                               {'device': B, 'number': 2, 'seat': '7'},
                                               {'device': device(1), 'number': 3, 'seat': None}])
        self.assertNotIn('127.0.0', json.dumps(rows(self.db, 'SELECT * FROM devices')))

    def test_a_readout_is_known_by_its_device_run_and_column(self):
        self.new_class()
        sends = [
            # (device, run, readouts, what is acknowledged)
            (A, 'run-one-1', [(1, 0.1, 1.0), (2, 0.2, 2.0)], [1, 2]),
            (A, 'run-one-1', [(1, 0.1, 1.0), (2, 0.2, 2.0), (3, 0.3, 3.0)], [1, 2, 3]),
            (A, 'run-two-2', [(1, 0.5, 5.0)], [1]),
            (B, 'run-one-1', [(1, 0.7, 7.0)], [1]),
            (A, 'run-one-1', [(2, 9.9, 99.0)], [2]),
        ]
        for name, run, readouts, stored in sends:
            with self.subTest(device=name, run=run, readouts=readouts):
                status, answer = post(self.port, '/class/readouts', readouts_body(name, run, readouts))
                self.assertEqual((status, answer['stored']), (200, stored))
        got = sorted((r['device'], r['run'], r['runNumber'], r['column'], r['time'], r['area'])
                     for r in state(self.port, self.key)['readouts'])
        # The resend of column 2 with other numbers keeps the first.
        self.assertEqual(got, [(A, 'run-one-1', 1, 1, 0.1, 1.0), (A, 'run-one-1', 1, 2, 0.2, 2.0),
                               (A, 'run-one-1', 1, 3, 0.3, 3.0), (A, 'run-two-2', 2, 1, 0.5, 5.0),
                               (B, 'run-one-1', 1, 1, 0.7, 7.0)])

    def test_the_events_push_each_readout_once_from_the_moment_they_open(self):
        self.new_class()
        sent = []
        lock = threading.Lock()

        def pupils(n):
            # Three devices one after the other, each readout as it is taken.
            for d in range(3):
                name = device(100 + n * 3 + d)
                for column in range(1, 11):
                    body = readouts_body(name, f'run-{n:04d}-{d}', [(column, column / 10, column)])
                    if post(self.port, '/class/readouts', body)[0] == 200:
                        with lock:
                            sent.append((name, column))

        threads = [threading.Thread(target=pupils, args=(n,)) for n in range(16)]
        for t in threads:
            t.start()
        # Screens open in the middle of the class, while readouts are written.
        screens = []
        for _ in range(4):
            while len(sent) < 60 * (len(screens) + 1) and any(t.is_alive() for t in threads):
                time.sleep(0.001)
            screens.append(Events(self.port, self.key))
        try:
            for t in threads:
                t.join(60)
            want = sorted(sent)
            self.assertEqual(len(want), 480)

            def seen(got):
                first = [d for n, d, _ in got if n == 'state'][:1]
                shown = [(r['device'], r['column']) for r in (first[0]['readouts'] if first else [])]
                shown += [(d['device'], d['column']) for n, d, _ in got if n == 'readout']
                return sorted(shown)
            for i, events in enumerate(screens):
                with self.subTest(screen=i):
                    got = events.wait(lambda got: len(seen(got)) >= len(want), 20)
                    time.sleep(0.2)
                    got = events.wait(lambda got: False, 0)
                    self.assertEqual(got[0][0], 'state')
                    self.assertEqual(seen(got), want)
        finally:
            for events in screens:
                events.close()

    def test_the_events_say_who_joined_what_ended_a_new_class_and_stay_open(self):
        before = self.new_class()
        events = Events(self.port, self.key)
        try:
            events.wait(lambda got: got, 10)
            post(self.port, '/class/join', {'device': device(200), 'seat': '3'})
            post(self.port, '/class/readouts', readouts_body(device(200), 'run-ended', [(1, 0.1, 1.0)], '3', True))
            got = events.wait(lambda got: any(n == 'ended' for n, _, _ in got), 10)
            names = [n for n, _, _ in got]
            self.assertEqual(names, ['state', 'device', 'readout', 'ended'])
            self.assertEqual(got[0][1]['class'], before['class'])
            self.assertEqual(got[1][1], {'device': device(200), 'number': 1, 'seat': '3'})
            self.assertEqual(got[3][1], {'device': device(200), 'run': 'run-ended'})
            after = self.new_class()
            got = events.wait(lambda got: len([n for n, _, _ in got if n == 'state']) == 2, 10)
            self.assertEqual(got[-1][1], after)
            self.assertEqual((after['class']['id'], after['readouts']), (before['class']['id'] + 1, []))
            # With nothing to say, a comment line keeps the stream open.
            comments = events.comments
            events.wait(lambda got: events.comments > comments, 10)
            self.assertGreater(events.comments, comments)
        finally:
            events.close()

    def test_an_earlier_class_is_kept_and_its_csv_can_be_had(self):
        first = self.new_class()['class']['id']
        post(self.port, '/class/readouts', readouts_body(device(310), 'run-kept-1', [(4, 0.4, 4.0)]))
        self.new_class()
        cases = [(f'?class={first}', 200, f'class-{first}.csv', [[str(first), device(310), '4']]),
                 ('', 200, f'class-{first + 1}.csv', []),
                 ('?class=999999', 404, None, None), ('?class=0', 400, None, None), ('?class=x', 400, None, None)]
        for query, status, name, cells in cases:
            with self.subTest(query=query):
                got, headers, body = request(self.port, 'GET', '/class/csv' + query,
                                             headers={'X-Teacher-Key': self.key})
                self.assertEqual(got, status, body)
                if name:
                    self.assertEqual(headers['content-disposition'], f'attachment; filename="{name}"')
                    lines = body.decode('utf-8-sig').split('\r\n')[1:]
                    self.assertEqual([[c for i, c in enumerate(line.split(',')) if i in (0, 1, 6)]
                                      for line in lines if line], cells)

    def test_a_new_class_keeps_the_earlier_one_in_the_file(self):
        first = self.new_class()['class']['id']
        post(self.port, '/class/readouts', readouts_body(device(300), 'run-earlier', [(1, 0.1, 1.0), (2, 0.2, 2.0)]))
        second = self.new_class()
        self.assertEqual(second['readouts'], [])
        # A device resending a readout of the earlier class is answered and
        # its readout is not counted again in the new one.
        status, answer = post(self.port, '/class/readouts', readouts_body(device(300), 'run-earlier',
                                                                           [(2, 0.2, 2.0), (3, 0.3, 3.0)]))
        self.assertEqual((status, answer['stored']), (200, [2, 3]))
        self.assertEqual(state(self.port, self.key)['readouts'], [])
        kept = rows(self.db, f"SELECT r.col FROM readouts r JOIN runs u USING (device, run) "
                             f"WHERE u.class_id = {first} ORDER BY r.col")
        self.assertEqual(kept, [(1,), (2,), (3,)])

    def test_the_csv_holds_every_readout_for_a_spreadsheet(self):
        self.new_class()
        post(self.port, '/class/readouts', readouts_body(device(400), 'run-csv-1', [(1, 0.1, 1.5), (2, 0.2, 3)], '5'))
        post(self.port, '/class/readouts', readouts_body('-cmd-0123456789ab', '-run-csv', [(10, 20, 200)]))
        status, headers, body = request(self.port, 'GET', '/class/csv', headers={'X-Teacher-Key': self.key})
        self.assertEqual((status, headers['content-type']), (200, 'text/csv; charset=utf-8'))
        self.assertTrue(body.startswith('\ufeff'.encode()))
        lines = body.decode('utf-8-sig').split('\r\n')
        self.assertEqual(lines[0], f'class,device,number,seat,run,runNumber,column,{LABELS[0]},{LABELS[1]},arrived')
        cells = [line.split(',')[1:9] for line in lines[1:] if line]
        # An id that a spreadsheet would take for a formula is kept as text.
        self.assertEqual(cells, [[device(400), '1', '5', 'run-csv-1', '1', '1', '0.1', '1.5'],
                                 [device(400), '1', '5', 'run-csv-1', '1', '2', '0.2', '3'],
                                 ["'-cmd-0123456789ab", '2', '', "'-run-csv", '1', '10', '20', '200']])

    def test_every_teacher_action_needs_the_key_and_says_why(self):
        before = state(self.port, self.key)['class']['id']
        wrong = [None, '', 'wrong', self.key[:-1], self.key + 'x', self.key.upper(), self.key.swapcase()]
        actions = [('GET', '/teacher/?key={}', 'query'), ('GET', '/teacher/index.html?key={}', 'query'),
                   ('GET', '/class/events?key={}', 'query'), ('GET', '/class/state', 'header'),
                   ('GET', '/class/csv', 'header'), ('POST', '/class/new', 'header')]
        for method, path, where in actions:
            for key in wrong:
                with self.subTest(path=path, key=key):
                    if where == 'query':
                        url = path.split('?')[0] if key is None else path.format(key)
                        status, headers, body = request(self.port, method, url)
                    else:
                        given = {} if key is None else {'X-Teacher-Key': key}
                        status, headers, body = request(self.port, method, path, headers=given)
                    self.assertEqual(status, 403)
                    self.assertIn('key', json.loads(body)['error'])
                    self.assertIn("default-src 'self'", headers['content-security-policy'])
            if where == 'header':
                with self.subTest(path=path, key='in the address'):
                    self.assertEqual(request(self.port, method, f'{path}?key={self.key}')[0], 403)
        self.assertEqual(state(self.port, self.key)['class']['id'], before)
        # The key is in the terminal once, in the teacher's address, and in no log.
        self.assertEqual(self.served.text().count(self.key), 1)

    def test_the_teachers_responses_run_only_their_own_files(self):
        cases = [('GET', f'/teacher/?key={self.key}', {}, 200, self.teacher_files['index.html']),
                 ('GET', f'/teacher/index.html?key={self.key}', {}, 200, self.teacher_files['index.html']),
                 ('GET', '/teacher/teacher.js', {}, 200, self.teacher_files['teacher.js']),
                 ('GET', '/teacher/teacher.css', {}, 200, self.teacher_files['teacher.css']),
                 ('GET', '/teacher/missing.js', {}, 404, None),
                 ('GET', '/teacher/../index.html', {}, 404, None),
                 ('GET', '/class/state', {'X-Teacher-Key': self.key}, 200, None),
                 ('GET', '/class/csv', {'X-Teacher-Key': self.key}, 200, None)]
        for method, path, headers, status, body in cases:
            with self.subTest(path=path):
                got, answer, raw = request(self.port, method, path, headers=headers)
                self.assertEqual(got, status)
                if body is not None:
                    self.assertEqual(raw, body)
                policy = answer['content-security-policy']
                self.assertIn("default-src 'self'", policy)
                self.assertNotIn('unsafe-inline', policy)
                self.assertEqual((answer['x-content-type-options'], answer['referrer-policy']),
                                 ('nosniff', 'no-referrer'))

    def test_a_post_from_another_sites_page_is_refused(self):
        body = readouts_body(device(500), 'run-origin', [(1, 0.1, 1.0)])
        own = f'http://127.0.0.1:{self.port}'
        cases = [('http://evil.example', '/class/readouts', body, {}, 403),
                 ('null', '/class/readouts', body, {}, 403),
                 (own.replace('http', 'https'), '/class/join', {'device': device(500), 'seat': None}, {}, 403),
                 ('http://evil.example', '/class/new', None, {'X-Teacher-Key': self.key}, 403),
                 (own, '/class/readouts', body, {}, 200)]
        before = state(self.port, self.key)
        for origin, path, sent, headers, status in cases:
            with self.subTest(origin=origin, path=path):
                self.assertEqual(post(self.port, path, sent, dict(headers, Origin=origin))[0], status)
                if status == 403:
                    self.assertEqual(state(self.port, self.key), before)


def raw(text):
    return text.encode('utf-8')


GOOD = {'device': 'refused-0123456789', 'seat': None, 'run': 'run-refused', 'ended': False,
        'readouts': [{'column': 1, 'time': 0.1, 'area': 1.0}]}


def good(**change):
    body = json.loads(json.dumps(GOOD))
    for key, value in change.items():
        if key in ('column', 'time', 'area'):
            body['readouts'][0][key] = value
        elif value is KeyError:
            del body[key]
        else:
            body[key] = value
    return body


def one(**readout):
    return dict(good(), readouts=[dict(GOOD['readouts'][0], **readout)])


SCRIPT = '<script>alert(1)</script>'
# (what, path, body, headers, status, a word of the reason)
BAD_INPUT = [
    ('broken JSON', '/class/readouts', raw('{"device": "refused-0123456789", '), {}, 400, 'JSON'),
    ('not an object', '/class/readouts', raw('[1, 2, 3]'), {}, 400, 'object'),
    ('empty body', '/class/readouts', b'', {}, 400, 'JSON'),
    ('not UTF-8', '/class/readouts', b'{"device": "\xff\xfe"}', {}, 400, 'UTF-8'),
    ('nested 2000 deep', '/class/readouts', b'[' * 2000 + b']' * 2000, {}, 400, 'JSON'),
    ('a key given twice', '/class/readouts',
     raw(json.dumps(GOOD)[:-1] + ', "device": "other-0123456789abc"}'), {}, 400, 'twice'),
    ('device a number', '/class/readouts', good(device=1234567890123456), {}, 400, 'device'),
    ('device too short', '/class/readouts', good(device='short'), {}, 400, 'device'),
    ('device too long', '/class/readouts', good(device='x' * 65), {}, 400, 'device'),
    ('seat a number', '/class/readouts', good(seat=12), {}, 400, 'seat'),
    ('seat of letters', '/class/readouts', good(seat='1a'), {}, 400, 'seat'),
    ('seat of four digits', '/class/readouts', good(seat='1234'), {}, 400, 'seat'),
    ('seat of full-width digits', '/class/readouts', good(seat='１２'), {}, 400, 'seat'),
    ('run too short', '/class/readouts', good(run='run'), {}, 400, 'run'),
    ('run missing', '/class/readouts', good(run=KeyError), {}, 400, 'missing run'),
    ('an unknown key', '/class/readouts', good(name='Taro'), {}, 400, 'unknown name'),
    ('readouts not a list', '/class/readouts', good(readouts={'column': 1}), {}, 400, 'list'),
    ('a readout not an object', '/class/readouts', good(readouts=[[1, 0.1, 1.0]]), {}, 400, 'object'),
    ('a readout with another key', '/class/readouts', one(pupil='x'), {}, 400, 'unknown pupil'),
    ('column a string', '/class/readouts', good(column='1'), {}, 400, 'column'),
    ('column a fraction', '/class/readouts', good(column=1.5), {}, 400, 'column'),
    ('column true', '/class/readouts', good(column=True), {}, 400, 'column'),
    ('column 0', '/class/readouts', good(column=0), {}, 400, 'column'),
    ('column 11', '/class/readouts', good(column=11), {}, 400, 'column'),
    ('time a string', '/class/readouts', good(time='0.1'), {}, 400, 'time'),
    ('time true', '/class/readouts', good(time=True), {}, 400, 'time'),
    ('area null', '/class/readouts', good(area=None), {}, 400, 'area'),
    ('ended a string', '/class/readouts', good(ended='yes'), {}, 400, 'ended'),
    ('ended 1', '/class/readouts', good(ended=1), {}, 400, 'ended'),
    ('NaN', '/class/readouts', raw(json.dumps(GOOD).replace('0.1', 'NaN')), {}, 400, 'NaN'),
    ('Infinity', '/class/readouts', raw(json.dumps(GOOD).replace('1.0', 'Infinity')), {}, 400, 'Infinity'),
    ('-Infinity', '/class/readouts', raw(json.dumps(GOOD).replace('0.1', '-Infinity')), {}, 400, 'Infinity'),
    ('a huge time', '/class/readouts', raw(json.dumps(GOOD).replace('0.1', '1e400')), {}, 400, 'time'),
    ('a huge area', '/class/readouts', good(area=1e308), {}, 400, 'area'),
    ('a huge integer time', '/class/readouts', good(time=10 ** 300), {}, 400, 'time'),
    ('a huge column', '/class/readouts', good(column=10 ** 30), {}, 400, 'column'),
    ('a negative time', '/class/readouts', good(time=-0.1), {}, 400, 'time'),
    ('a negative area', '/class/readouts', good(area=-1), {}, 400, 'area'),
    ('a time past 20 s', '/class/readouts', good(time=20.01), {}, 400, 'time'),
    ('an area past 200', '/class/readouts', good(area=200.5), {}, 400, 'area'),
    ('11 readouts', '/class/readouts',
     good(readouts=[{'column': c, 'time': c / 10, 'area': c} for c in range(1, 12)]), {}, 400, 'at most 10'),
    ('a column twice', '/class/readouts',
     good(readouts=[{'column': 2, 'time': 0.2, 'area': 2}, {'column': 2, 'time': 0.3, 'area': 3}]), {}, 400, 'twice'),
    ('a body of 1 MB', '/class/readouts', raw(json.dumps(GOOD)[:-1] + ', "pad": "' + 'x' * 2 ** 20 + '"}'), {}, 413,
     'larger'),
    ('text, not JSON', '/class/readouts', raw(json.dumps(GOOD)), {'Content-Type': 'text/plain'}, 415, 'json'),
    ('a form', '/class/readouts', raw('device=x'), {'Content-Type': 'application/x-www-form-urlencoded'}, 415, 'json'),
    ('chunked', '/class/readouts', raw(json.dumps(GOOD)), {'Transfer-Encoding': 'chunked'}, 411, 'Length'),
    ('a join with a bad seat', '/class/join', {'device': 'refused-0123456789', 'seat': ' 1'}, {}, 400, 'seat'),
    ('a join with more', '/class/join', {'device': 'refused-0123456789', 'seat': None, 'name': 'Hanako'}, {}, 400,
     'unknown name'),
    ('a join as text', '/class/join', raw('{"device": "refused-0123456789", "seat": null}'),
     {'Content-Type': 'text/plain'}, 415, 'json'),
] + [(f'{SCRIPT} as {field}', '/class/readouts', body, {}, 400, field) for field, body in [
    ('device', good(device=SCRIPT)), ('seat', good(seat=SCRIPT)), ('run', good(run=SCRIPT)),
    ('column', good(column=SCRIPT)), ('time', good(time=SCRIPT)), ('area', good(area=SCRIPT)),
    ('ended', good(ended=SCRIPT)), ('another', good(**{SCRIPT: 1}))]] + [
    (f'{SCRIPT} as the join\'s device', '/class/join', {'device': SCRIPT, 'seat': None}, {}, 400, 'device'),
    (f'{SCRIPT} as the join\'s seat', '/class/join', {'device': 'refused-0123456789', 'seat': SCRIPT}, {}, 400,
     'seat')]


class BadInput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix='class-bad-')
        cls.served, cls.port, cls.key, cls.db, _ = start(cls.top)

    @classmethod
    def tearDownClass(cls):
        cls.served.stop()
        shutil.rmtree(cls.top, ignore_errors=True)

    def test_each_is_refused_with_its_reason_and_nothing_is_kept(self):
        for what, path, body, headers, status, reason in BAD_INPUT:
            with self.subTest(what):
                if isinstance(body, dict):
                    body = json.dumps(body).encode()
                if 'Transfer-Encoding' in headers:
                    got, answer, text = self.chunked(path, body)
                else:
                    got, answer, text = request(self.port, 'POST', path, body,
                                                dict({'Content-Type': 'application/json'}, **headers))
                self.assertEqual(got, status, text)
                self.assertEqual(answer['content-type'], 'application/json')
                error = json.loads(text)['error']
                self.assertIn(reason.lower(), error.lower())
                self.assertNotIn('<', error)
        snapshot = state(self.port, self.key)
        self.assertEqual((snapshot['devices'], snapshot['readouts']), ([], []))
        self.assertEqual(rows(self.db, 'SELECT (SELECT count(*) FROM devices) + (SELECT count(*) FROM runs) + '
                                       '(SELECT count(*) FROM readouts)'), [(0,)])
        # The good body itself is taken: each refusal above is for its change.
        # (From another device: this one has used its allowance.)
        self.assertEqual(post(self.port, '/class/readouts', dict(GOOD, device='accepted-0123456789'))[0], 200)
        self.assertEqual(len(state(self.port, self.key)['readouts']), 1)

    def chunked(self, path, body):
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=30)
        try:
            connection.request('POST', path, body=iter([body]), headers={'Content-Type': 'application/json',
                                                                         'Transfer-Encoding': 'chunked'})
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    def test_a_wrong_method_or_an_unknown_action(self):
        cases = [('GET', '/class/readouts', 405), ('GET', '/class/join', 405), ('POST', '/class/state', 405),
                 ('GET', '/class/new', 405), ('POST', '/class/hello', 405), ('GET', '/class/nothing', 404),
                 ('POST', '/index.html', 405), ('PUT', '/class/readouts', 501)]
        for method, path, status in cases:
            with self.subTest(method=method, path=path):
                self.assertEqual(request(self.port, method, path, b'{}' if method != 'GET' else None)[0], status)


class Limits(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix='class-limits-')

    def tearDown(self):
        self.served.stop()
        shutil.rmtree(self.top, ignore_errors=True)

    def test_a_thousand_requests_a_second_from_one_device_and_the_others_go_on(self):
        self.served, port, key, _, _ = start(self.top)
        flood = json.dumps(readouts_body(A, 'run-flood', [(1, 0.1, 1.0)])).encode()
        counts = {}
        lock = threading.Lock()
        begun = time.monotonic()

        def flooder():
            # A connection kept open, as a page's loop would.
            connection = http.client.HTTPConnection('127.0.0.1', port, timeout=30)
            for _ in range(125):
                if time.monotonic() - begun > 20:
                    break
                connection.request('POST', '/class/readouts', flood, {'Content-Type': 'application/json'})
                response = connection.getresponse()
                response.read()
                with lock:
                    counts[response.status] = counts.get(response.status, 0) + 1
                if response.getheader('Connection') == 'close':
                    connection.close()
            connection.close()

        others = []

        def other(n):
            for column in range(1, 6):
                status, _ = post(port, '/class/readouts', readouts_body(device(n), 'run-other', [(column, 1, 1)]))
                others.append(status)
                time.sleep(0.05)

        threads = [threading.Thread(target=flooder) for _ in range(8)] + \
                  [threading.Thread(target=other, args=(n,)) for n in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        took = time.monotonic() - begun
        self.assertEqual(sum(counts.values()), 1000)
        self.assertEqual(set(counts), {200, 429})
        # The burst, and the rate for as long as the flood went on.
        self.assertLessEqual(counts[200], 40 + 20 * took + 1)
        self.assertEqual(others, [200] * 20)
        got = sorted((r['device'], r['column']) for r in state(port, key)['readouts'])
        self.assertEqual(got, sorted([(A, 1)] + [(device(n), c) for n in range(4) for c in range(1, 6)]))

    def test_without_the_teachers_folder_its_address_is_a_plain_404(self):
        self.served, port, key, _, _ = start(self.top, '--teacher', os.path.join(self.top, 'no-such-folder'))
        cases = [(f'/teacher/?key={key}', 404), ('/teacher/teacher.js', 404), ('/teacher/?key=wrong', 403)]
        for path, status in cases:
            with self.subTest(path=path):
                self.assertEqual(request(port, 'GET', path)[0], status)
        self.assertEqual(request(port, 'GET', '/class/state', headers={'X-Teacher-Key': key})[0], 200)

    def test_a_full_class_refuses_the_next_device_until_a_new_class(self):
        self.served, port, key, _, _ = start(self.top, '--max-devices', '3')
        for n in range(3):
            self.assertEqual(post(port, '/class/join', {'device': device(n), 'seat': None}), (200, {'number': n + 1}))
        status, answer = post(port, '/class/readouts', readouts_body(device(3), 'run-late', [(1, 0.1, 1.0)]))
        self.assertEqual(status, 503)
        self.assertIn('full', answer['error'])
        # Those in the class go on.
        for n in range(3):
            self.assertEqual(post(port, '/class/readouts', readouts_body(device(n), 'run-in-class', [(1, 0.1, 1.0)]))[0],
                             200)
        self.assertEqual(len(state(port, key)['devices']), 3)
        post(port, '/class/new', None, {'X-Teacher-Key': key})
        self.assertEqual(post(port, '/class/join', {'device': device(3), 'seat': None}), (200, {'number': 1}))

    def test_past_the_open_connections_one_is_refused_at_once_and_the_open_ones_go_on(self):
        self.served, port, key, _, _ = start(self.top, '--max-connections', '8')
        held = [http.client.HTTPConnection('127.0.0.1', port, timeout=30) for _ in range(8)]
        try:
            for connection in held:
                connection.request('GET', '/class/hello')
                connection.getresponse().read()
            status, headers, body = request(port, 'GET', '/class/hello', timeout=5)
            self.assertEqual((status, json.loads(body)['error']), (503, 'too many connections at once'))
            for connection in held:
                connection.request('GET', '/class/hello')
                self.assertEqual(connection.getresponse().status, 200)
        finally:
            for connection in held:
                connection.close()
        deadline = time.monotonic() + 10
        while request(port, 'GET', '/class/hello')[0] != 200 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(request(port, 'GET', '/class/hello')[0], 200)

    def test_a_class_connecting_at_once_is_queued_not_refused(self):
        self.served, port, key, _, _ = start(self.top)
        # With the server stopped, nothing is accepted: the connections of
        # a whole class wait in the listen queue, none is left unanswered
        # by the machine (a short queue leaves them to try again in 1 s).
        self.served.process.send_signal(signal.SIGSTOP)
        sockets = []
        try:
            for _ in range(120):
                s = socket.socket()
                s.setblocking(False)
                s.connect_ex(('127.0.0.1', port))
                sockets.append(s)
            time.sleep(0.5)
            connected = 0
            for s in sockets:
                try:
                    s.getpeername()
                    connected += 1
                except OSError:
                    pass
        finally:
            self.served.process.send_signal(signal.SIGCONT)
        self.assertEqual(connected, 120)
        answers = []
        for s in sockets:
            s.setblocking(True)
            s.settimeout(30)
            s.sendall(b'GET /class/hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n')
        for s in sockets:
            data = b''
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
            s.close()
            answers.append(data.split(b' ', 2)[1] if data.startswith(b'HTTP/1.1 ') else data[:20])
        self.assertEqual(answers, [b'200'] * 120)


if __name__ == '__main__':
    run_inside(__file__, unittest.main)
