#!/usr/bin/env python3
"""The classroom server under a large class, in a network namespace of its
own (the bench starts itself again inside one), on its loopback.

300 simulated devices (plain HTTP clients on raw sockets, asyncio), each
taking 10 readouts at its own moments within 20 s and posting each as it
is taken, with the teacher's event stream open. It reports:

- the time from a readout's send to its arrival on the teacher's stream,
  median and p99;
- the server's CPU for that class, beside a bare stdlib http.server that
  answers the same posts on the same schedule, measured in the same run;
- the server's memory (RSS) after 1, 10 and 50 classes in a row, a new
  class between each (the classes after the first sent as fast as the
  server takes them);
- readouts lost or doubled, on the stream and in the file.

    python3 bench/class_bench.py [--devices 300] [--readouts 10] [--seconds 20] [--classes 50]
"""
import argparse
import asyncio
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, '..', 'web', 'classroom_server.py')
INSIDE = 'CLASS_BENCH_IN_NAMESPACE'
TICK = os.sysconf('SC_CLK_TCK')

# A bare server that reads each post and answers it, and nothing else.
BARE = r'''
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
class Bare(BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers['Content-Length']))
        body = b'{"stored": [1], "number": 1}'
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = ThreadingHTTPServer(('127.0.0.1', 0), Bare)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
'''


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def rss_kib(pid):
    with open(f'/proc/{pid}/status') as f:
        return int(re.search(r'^VmRSS:\s+(\d+) kB', f.read(), re.M).group(1))


def device_id(n):
    return f'bench-device-{n:05d}'


class Class:
    """One class's readouts: who sends what, and when (seconds from the start)."""

    def __init__(self, number, devices, readouts, seconds, rng):
        self.number = number
        self.sends = []
        for n in range(devices):
            moments = sorted(rng.uniform(0, seconds) for _ in range(readouts))
            run = f'run-{number:03d}-{n:05d}'
            for column, at in enumerate(moments, 1):
                body = {'device': device_id(n), 'seat': str(n % 1000), 'run': run,
                        'readouts': [{'column': column, 'time': round(column * 0.1, 1),
                                      'area': round(column * 1.0, 1)}],
                        'ended': column == readouts}
                self.sends.append((at if seconds else 0, (device_id(n), run, column), json.dumps(body).encode()))
        self.sends.sort(key=lambda s: s[0])
        self.sent = {}


async def post(port, body, path='/class/readouts'):
    """(status, the answer's body) of one post on a connection of its own."""
    reader, writer = await asyncio.open_connection('127.0.0.1', port)
    try:
        writer.write(b'POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n'
                     b'Content-Length: %d\r\nConnection: close\r\n\r\n' % (path.encode(), port, len(body)) + body)
        await writer.drain()
        data = await reader.read()
    finally:
        writer.close()
    head, _, answer = data.partition(b'\r\n\r\n')
    return int(head[9:12]), answer


async def send_class(port, lesson, paced, retries, limit):
    """Posts each readout at its moment (or at once, `limit` at a time),
    again after a refusal, as the page does."""
    start = time.monotonic()
    gate = asyncio.Semaphore(limit)

    async def one(at, key, body):
        if paced:
            await asyncio.sleep(max(0.0, start + at - time.monotonic()))
        async with gate:
            for attempt in range(50):
                lesson.sent.setdefault(key, time.monotonic())
                try:
                    status, answer = await post(port, body)
                except OSError:
                    status = 0
                if status == 200:
                    return
                retries[status] = retries.get(status, 0) + 1
                await asyncio.sleep(0.2)
            raise RuntimeError(f'{key} was never acknowledged')

    await asyncio.gather(*(one(at, key, body) for at, key, body in lesson.sends))


class Teacher:
    """The teacher's event stream: each readout's arrival time, by its id."""

    def __init__(self):
        self.arrived = {}
        self.doubled = 0
        self.classes = []
        self.changed = asyncio.Event()

    async def listen(self, port, key):
        reader, writer = await asyncio.open_connection('127.0.0.1', port, limit=2 ** 24)
        writer.write(f'GET /class/events?key={key} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'.encode())
        await writer.drain()
        name = None
        while True:
            line = await reader.readline()
            if not line:
                return
            line = line.rstrip(b'\n')
            if line.startswith(b'event: '):
                name = line[7:].decode()
            elif line.startswith(b'data: '):
                at = time.monotonic()
                data = json.loads(line[6:])
                if name == 'readout':
                    key = (data['device'], data['run'], data['column'])
                    if key in self.arrived:
                        self.doubled += 1
                    self.arrived[key] = at
                elif name == 'state':
                    self.classes.append(data['class']['id'])
                self.changed.set()

    async def wait_for(self, keys, timeout):
        deadline = time.monotonic() + timeout
        while not keys <= self.arrived.keys() and time.monotonic() < deadline:
            self.changed.clear()
            try:
                await asyncio.wait_for(self.changed.wait(), 0.5)
            except asyncio.TimeoutError:
                pass
        return len(keys - self.arrived.keys())


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


async def bench(args, top):
    site = os.path.join(top, 'site')
    os.makedirs(site)
    with open(os.path.join(site, 'index.html'), 'w') as f:
        f.write('<!doctype html><title>lesson</title>')
    with open(os.path.join(site, 'table.json'), 'w', encoding='utf-8') as f:
        json.dump({'labels': ['時間', '面積']}, f, ensure_ascii=False)
    rng = random.Random(32)
    paced_class = Class(1, args.devices, args.readouts, args.seconds, rng)

    # The bare server first, on the same schedule.
    bare = subprocess.Popen([sys.executable, '-c', BARE], stdout=subprocess.PIPE, text=True)
    try:
        port = int(bare.stdout.readline())
        before = cpu_seconds(bare.pid)
        await send_class(port, Class(1, args.devices, args.readouts, args.seconds, random.Random(32)), True, {},
                         args.devices)
        bare_cpu = cpu_seconds(bare.pid) - before
    finally:
        bare.kill()
        bare.wait()

    served = subprocess.Popen([sys.executable, SERVER, '--site', site, '--port', '0', '--qr',
                               os.path.join(top, 'qr.svg'), '--db', os.path.join(top, 'data', 'classes.sqlite3'),
                               '--max-devices', str(args.devices)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        output = ''
        while 'Ctrl+C' not in output:
            line = served.stdout.readline()
            if not line:
                sys.exit('the server stopped:\n' + output)
            output += line
        port, key = re.search(r'http://127\.0\.0\.1:(\d+)/teacher/\?key=(\S+)', output).groups()
        port = int(port)
        # Its output (a line a device) is read on, so that it never blocks.
        drain = asyncio.get_running_loop().run_in_executor(None, served.stdout.read)

        teacher = Teacher()
        listening = asyncio.ensure_future(teacher.listen(port, key))
        await teacher.wait_for(set(), 5)
        retries = {}
        before = cpu_seconds(served.pid)
        await send_class(port, paced_class, True, retries, args.devices)
        missing = await teacher.wait_for(set(paced_class.sent), 30)
        server_cpu = cpu_seconds(served.pid) - before
        latencies = [teacher.arrived[k] - t for k, t in paced_class.sent.items() if k in teacher.arrived]
        memory = {1: rss_kib(served.pid)}
        lost = missing
        kept_wrong = await check_file(port, key, paced_class)

        for number in range(2, args.classes + 1):
            await new_class(port, key)
            lesson = Class(number, args.devices, args.readouts, 0, rng)
            await send_class(port, lesson, False, retries, 64)
            lost += await teacher.wait_for(set(lesson.sent), 30)
            kept_wrong += await check_file(port, key, lesson)
            if number in (10, args.classes):
                memory[number] = rss_kib(served.pid)
        listening.cancel()
    finally:
        served.terminate()
        served.wait(30)
    await drain

    count = len(paced_class.sends)
    print(f'{args.devices} devices, {args.readouts} readouts each within {args.seconds} s '
          f'({count} posts), the teacher\'s events open:')
    print(f'  send -> arrival on the teacher\'s events: median {statistics.median(latencies) * 1000:.1f} ms, '
          f'p99 {percentile(latencies, 99) * 1000:.1f} ms, longest {max(latencies) * 1000:.1f} ms')
    print(f'  server CPU for the class: {server_cpu:.2f} s; a bare http.server answering the same posts: '
          f'{bare_cpu:.2f} s; ratio {server_cpu / bare_cpu:.2f}' if bare_cpu else
          f'  server CPU for the class: {server_cpu:.2f} s (the bare server used too little to measure)')
    print(f'  refusals answered again: {retries or "none"}')
    last = max(memory)
    print('  memory (RSS) after ' + ', '.join(f'{n} classes: {kib / 1024:.1f} MiB' for n, kib in memory.items())
          + (f'; class {last} / class 10: {memory[last] / memory[10]:.3f}' if 10 in memory else ''))
    print(f'  readouts lost on the events: {lost}; doubled on the events: {teacher.doubled}; '
          f'the file not as sent: {kept_wrong} classes')
    ok = lost == 0 and teacher.doubled == 0 and kept_wrong == 0
    goals = [('p99 <= 1 s', percentile(latencies, 99) <= 1.0), ('no readout lost or doubled', ok)]
    if 10 in memory:
        goals.append(('memory flat within 10 % from class 10 to class ' + str(last),
                      abs(memory[last] / memory[10] - 1) <= 0.10))
    for goal, met in goals:
        print(f'  goal {goal}: {"met" if met else "NOT MET"}')
    return 0 if all(met for _, met in goals) else 1


async def new_class(port, key):
    reader, writer = await asyncio.open_connection('127.0.0.1', port)
    writer.write(f'POST /class/new HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Teacher-Key: {key}\r\n'
                 f'Content-Length: 0\r\nConnection: close\r\n\r\n'.encode())
    await writer.drain()
    data = await reader.read()
    writer.close()
    return int(data[9:12]), data


async def check_file(port, key, lesson):
    """1 when the class's readouts in the file are not exactly those sent."""
    reader, writer = await asyncio.open_connection('127.0.0.1', port, limit=2 ** 24)
    writer.write(f'GET /class/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Teacher-Key: {key}\r\n'
                 f'Connection: close\r\n\r\n'.encode())
    await writer.drain()
    data = await reader.read()
    writer.close()
    state = json.loads(data.partition(b'\r\n\r\n')[2])
    kept = [(r['device'], r['run'], r['column']) for r in state['readouts']]
    return 0 if sorted(kept) == sorted(lesson.sent) else 1


def main():
    parser = argparse.ArgumentParser(description='The classroom server under a large class')
    parser.add_argument('--devices', type=int, default=300)
    parser.add_argument('--readouts', type=int, default=10)
    parser.add_argument('--seconds', type=float, default=20)
    parser.add_argument('--classes', type=int, default=50)
    args = parser.parse_args()
    if os.environ.get(INSIDE) != '1':
        env = dict(os.environ, **{INSIDE: '1'})
        try:
            sys.exit(subprocess.run(['unshare', '--user', '--map-root-user', '--net', 'sh', '-ec',
                                     'ip link set lo up && exec "$0" "$@"', sys.executable,
                                     os.path.abspath(__file__), *sys.argv[1:]], env=env).returncode)
        except FileNotFoundError:
            sys.exit('unshare (util-linux) is needed to give the bench a network of its own')
    top = tempfile.mkdtemp(prefix='class-bench-')
    try:
        sys.exit(asyncio.run(bench(args, top)))
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == '__main__':
    main()
