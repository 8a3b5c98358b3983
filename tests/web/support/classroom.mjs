// The classroom server as a class meets it, in a network of the test's
// own: the test file starts itself again in new user and network
// namespaces, with one network card holding a school-like address, and
// the server (and the browsers) run in there. Nothing reaches this
// machine's own network.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { paths } from './paths.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const SERVER = path.resolve(here, '../../../web/classroom_server.py');
const INSIDE = 'CLASS_TEST_IN_NAMESPACE';
export const CLASSROOM = { card: 'lan0', address: '192.168.31.7' };

// True inside the namespaces. Outside, runs this process again in them,
// its output going where this one's goes (so node --test reads the tests'
// reports as its own), and gives false: the caller then defines no tests.
export async function inClassroomNetwork() {
  if (process.env[INSIDE] === '1') return true;
  const { card, address } = CLASSROOM;
  const gateway = address.replace(/\.\d+$/, '.1');
  const script = ['ip link set lo up', `ip link add ${card} type veth peer name peer0`,
    `ip addr add ${address}/24 dev ${card}`, `ip link set ${card} up`, 'ip link set peer0 up',
    `ip route add default via ${gateway} dev ${card}`, 'exec "$0" "$@"'].join(' && ');
  const child = spawn('unshare', ['--user', '--map-root-user', '--net', 'sh', '-ec', script,
    process.execPath, ...process.execArgv, ...process.argv.slice(1)],
  { stdio: 'inherit', env: { ...process.env, [INSIDE]: '1' } });
  const code = await new Promise((resolve) => {
    child.on('error', () => resolve(127));
    child.on('close', (status, signal) => resolve(signal ? 1 : status));
  });
  if (code === 127) console.error('unshare (util-linux) is needed to give the test a network of its own');
  process.exitCode = code;
  return false;
}

// A folder for a test's database, removed by the returned function.
export async function scratch() {
  const folder = await mkdtemp(path.join(os.tmpdir(), 'class-test-'));
  return { folder, remove: () => rm(folder, { recursive: true, force: true }) };
}

// classroom_server.py serving the built site, the teacher's screen beside
// it, on `port` (0: any), keeping its classes in `db`. Resolves once it
// has printed its addresses: the pupils' (on the classroom's card) and the
// teacher's, with its key.
export function startServer({ db, port = 0, args = [] }) {
  const child = spawn('python3', [SERVER, '--site', paths.site, '--teacher', paths.teacher,
    '--port', String(port), '--address', CLASSROOM.address, '--qr', path.join(path.dirname(db), 'qr.svg'), '--db', db,
    ...args],
  { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const ended = new Promise((resolve) => child.on('close', resolve));
  return new Promise((resolve, reject) => {
    const read = (chunk) => {
      output += chunk;
      if (!/Ctrl\+C/.test(output)) return;
      const pupils = new RegExp(`http://${CLASSROOM.address.replace(/\./g, '\\.')}:(\\d+)/`).exec(output);
      const teacher = /\/teacher\/\?key=([A-Za-z0-9_-]+)/.exec(output);
      if (!pupils || !teacher) return reject(new Error(`the server printed no addresses:\n${output}`));
      const base = `http://${CLASSROOM.address}:${pupils[1]}/`;
      resolve({
        port: Number(pupils[1]),
        key: teacher[1],
        base,
        teacher: `${base}teacher/?key=${teacher[1]}`,
        output: () => output,
        // As a power cut would: no chance to tidy anything.
        async kill() {
          if (child.exitCode === null) child.kill('SIGKILL');
          await ended;
        },
      });
    };
    child.stdout.on('data', read);
    child.stderr.on('data', (c) => (output += c));
    child.on('close', (code) => reject(new Error(`the server ended (${code}) before it served:\n${output}`)));
  });
}

// The teacher's actions, as the screen makes them.
export async function teacherFetch(server, pathname, { method = 'GET' } = {}) {
  const response = await fetch(new URL(pathname, server.base), { method, headers: { 'X-Teacher-Key': server.key } });
  return { status: response.status, type: response.headers.get('content-type'), body: await response.text() };
}

// The points that the teacher's screen lists under its graph, each as
// "name|run|column|time|area".
export function screenPoints(page) {
  return page.$$eval('#points tbody tr', (rows) => rows.map((row) =>
    [...row.cells].map((cell) => cell.textContent).join('|')));
}
