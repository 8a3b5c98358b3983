#!/usr/bin/env python3
"""The release folder (make release) as a school gets it.

    tests/release_check.py dist

Its checksums verify, and a damaged, missing or unlisted file is named;
every file carries debian/changelog's version in its name, and the page,
the package and the metainfo carry the same; and the classroom server,
unpacked from a copy of the folder in an empty one, starts with its own
one-line instruction on a PATH that holds python3 alone, with the build
tree out of sight, and serves the lesson: the site's files as the web
host's zip holds them, and the lesson running in Chromium. tools/release.py
itself refuses a part of another version, naming it, and leaves the folder
it would have written as it was. The test starts
itself again in user, network and mount namespaces of its own: the
server's traffic never leaves them.
"""
import hashlib
import http.client
import os
import pathlib
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / 'tools'))
import release  # noqa: E402  (the release's own reading of the version)
sys.path.insert(0, str(ROOT / 'tests' / 'web' / 'support'))
from process_output import INSIDE, ProcessOutput, in_namespace  # noqa: E402

# The namespace's network card, on the default route, as a school's.
CARD, ADDRESS = 'lan0', '192.168.31.7'
CHROMIUM = os.environ.get('CHROMIUM', '/usr/bin/chromium')
DIST = None


def sum_problems(folder):
    """What is wrong with `folder`'s SHA256SUMS: each problem names its file."""
    folder = pathlib.Path(folder)
    problems, listed = [], set()
    for line in (folder / 'SHA256SUMS').read_text(encoding='ascii').splitlines():
        match = re.fullmatch(r'([0-9a-f]{64})  (\S+)', line)
        if not match:
            problems.append(f'a line that is no checksum: {line!r}')
            continue
        digest, name = match.groups()
        listed.add(name)
        file = folder / name
        if not file.is_file():
            problems.append(f'{name}: listed, not there')
        elif hashlib.sha256(file.read_bytes()).hexdigest() != digest:
            problems.append(f'{name}: its checksum differs')
    for name in sorted(os.listdir(folder)):
        if name != 'SHA256SUMS' and name not in listed:
            problems.append(f'{name}: not in SHA256SUMS')
    return problems


def dist_files(version):
    """The release's files by what they are, as named in DIST."""
    names = sorted(os.listdir(DIST))
    def one(pattern):
        found = [n for n in names if re.fullmatch(pattern, n)]
        if len(found) != 1:
            raise AssertionError(f'{pattern}: {found} in {names}')
        return found[0]
    v = re.escape(version)
    return {
        'html': one(rf'triangle-lesson-{v}\.html'),
        'site': one(rf'triangle-lesson-site-{v}\.zip'),
        'class': one(rf'triangle-lesson-class-{v}\.zip'),
        'deb': one(rf'triangle-lesson_{v}_[a-z0-9]+\.deb'),
        'readme': one(rf'README-{v}\.txt'),
    }


class Sums(unittest.TestCase):
    def test_the_checksums_verify_by_hand_and_with_sha256sum(self):
        self.assertEqual(sum_problems(DIST), [])
        run = subprocess.run(['sha256sum', '--strict', '-c', 'SHA256SUMS'], cwd=DIST, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_a_damaged_missing_or_unlisted_file_is_named(self):
        version = release.changelog_version()
        html = dist_files(version)['html']
        def flip(folder):
            data = bytearray((folder / html).read_bytes())
            data[len(data) // 2] ^= 1
            (folder / html).write_bytes(bytes(data))
        cases = [
            ('one byte changed', flip, f'{html}: its checksum differs'),
            ('a file gone', lambda folder: (folder / html).unlink(), f'{html}: listed, not there'),
            ('a file not listed', lambda folder: (folder / 'extra.txt').write_text('x'), 'extra.txt: not in SHA256SUMS'),
        ]
        for what, change, named in cases:
            with self.subTest(what), tempfile.TemporaryDirectory(prefix='release-') as top:
                folder = pathlib.Path(top) / 'dist'
                shutil.copytree(DIST, folder)
                change(folder)
                self.assertEqual(sum_problems(folder), [named])
                run = subprocess.run(['sha256sum', '--strict', '-c', 'SHA256SUMS'], cwd=folder,
                                     capture_output=True, text=True)
                if what != 'a file not listed':
                    self.assertNotEqual(run.returncode, 0, 'sha256sum passed a damaged folder')


class Versions(unittest.TestCase):
    def test_every_file_and_the_page_carry_the_changelogs_version(self):
        version = release.changelog_version()
        parsed = subprocess.run(['dpkg-parsechangelog', '-l', str(ROOT / 'debian' / 'changelog'), '-S', 'Version'],
                                capture_output=True, text=True, check=True).stdout.strip()
        self.assertEqual(version, parsed, "the release reads another version than Debian's tools")
        files = dist_files(version)
        self.assertEqual(sorted(os.listdir(DIST)), sorted([*files.values(), 'SHA256SUMS']))
        dist = pathlib.Path(DIST)
        pages = {'the one file': (dist / files['html']).read_text(encoding='utf-8')}
        with zipfile.ZipFile(dist / files['site']) as z:
            pages["the site's zip"] = z.read('index.html').decode()
        with zipfile.ZipFile(dist / files['class']) as z:
            pages["the classroom server's site"] = z.read(
                f'triangle-lesson-class-{version}/site/index.html').decode()
        for what, page in pages.items():
            with self.subTest(what):
                self.assertEqual(release.page_version(page), version)
        packaged = subprocess.run(['dpkg-deb', '--field', str(dist / files['deb']), 'Version'],
                                  capture_output=True, text=True, check=True).stdout.strip()
        self.assertEqual(packaged, version)
        self.assertEqual(release.metainfo_version(release.METAINFO.read_text(encoding='utf-8')), version)
        readme = (dist / files['readme']).read_text(encoding='utf-8-sig')
        for name in files.values():
            if name != files['readme']:
                with self.subTest(named=name):
                    self.assertIn(name, readme, 'the text does not say what this file is for')


class Refusals(unittest.TestCase):
    """tools/release.py on a small web build: where a part carries another
    version it names the part and leaves the folder it would write as it was."""

    def run_tool(self, top, page=None, one_file=None, deb=None):
        version = release.changelog_version()
        title = f'<header title="バージョン {version} / version {version}"><h1>x</h1></header>'
        web = top / 'web'
        (web / 'site').mkdir(parents=True)
        (web / 'site' / 'index.html').write_text(page or title, encoding='utf-8')
        (web / 'teacher').mkdir()
        (web / 'teacher' / 'index.html').write_text('<title>teacher</title>', encoding='utf-8')
        (web / 'triangle-lesson.html').write_text(one_file or title, encoding='utf-8')
        with zipfile.ZipFile(web / 'triangle-lesson-site.zip', 'w') as z:
            z.writestr('index.html', page or title)
        out = top / 'out'
        out.mkdir()
        (out / 'kept.txt').write_text('an earlier release')
        deb = deb or pathlib.Path(DIST) / dist_files(version)['deb']
        run = subprocess.run([sys.executable, str(ROOT / 'tools' / 'release.py'), '--web', str(web), '--deb', str(deb),
                              '--out', str(out)], capture_output=True, text=True)
        return run, sorted(os.listdir(out))

    def other_deb(self, top):
        tree = top / 'pkg'
        (tree / 'DEBIAN').mkdir(parents=True)
        (tree / 'DEBIAN' / 'control').write_text('Package: triangle-lesson\nVersion: 0.1\nArchitecture: all\n'
                                                 'Maintainer: x <x@example.org>\nDescription: x\n')
        deb = top / 'triangle-lesson_0.1_all.deb'
        subprocess.run(['dpkg-deb', '--root-owner-group', '--build', str(tree), str(deb)], check=True,
                       capture_output=True)
        return deb

    def test_what_carries_another_version_is_named_and_nothing_is_lost(self):
        version = release.changelog_version()
        cases = [
            ('the page as the build left it unconfigured',
             {'page': '<header title="バージョン @LESSON_VERSION@ / version @LESSON_VERSION@">'}, 'site/index.html'),
            ('the one file of an older build', {'one_file': '<header title="version 0.9">'}, 'triangle-lesson.html'),
            ('a page with no version', {'page': '<header><h1>x</h1></header>'}, 'site/index.html'),
            ('a package of another version', {'deb': 'other'}, 'triangle-lesson_0.1_all.deb'),
        ]
        for what, change, named in cases:
            with self.subTest(what), tempfile.TemporaryDirectory(prefix='release-tool-') as top:
                top = pathlib.Path(top)
                if change.get('deb') == 'other':
                    change = {'deb': self.other_deb(top)}
                run, left = self.run_tool(top, **change)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(named, run.stderr)
                self.assertIn(f'debian/changelog says {version}', run.stderr)
                self.assertEqual(left, ['kept.txt'], 'the earlier release was touched')

    def test_where_all_agree_it_writes_the_folder_afresh(self):
        with tempfile.TemporaryDirectory(prefix='release-tool-') as top:
            run, left = self.run_tool(pathlib.Path(top))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn('kept.txt', left)
        self.assertIn('SHA256SUMS', left)


class Served(ProcessOutput):
    """A process's output, read as it comes."""

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGINT)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process.stdout.close()


def get(port, path):
    connection = http.client.HTTPConnection(ADDRESS, port, timeout=30)
    try:
        connection.request('GET', path)
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


class ClassroomServerAlone(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = pathlib.Path(tempfile.mkdtemp(prefix='release-school-'))
        version = release.changelog_version()
        files = dist_files(version)
        school = cls.top / 'shared-drive'
        shutil.copytree(DIST, school)
        with zipfile.ZipFile(school / files['class']) as z:
            z.extractall(school)
        with zipfile.ZipFile(school / files['site']) as z:
            cls.site = {name: z.read(name) for name in z.namelist()}
        cls.folder = school / f'triangle-lesson-class-{version}'
        # The line its own instruction gives.
        said = (cls.folder / 'README.txt').read_text(encoding='utf-8-sig')
        lines = {line.strip() for line in said.splitlines() if 'classroom_server.py' in line and
                 line.strip().startswith('python3 ')}
        cls.command = shlex.split(lines.pop()) if len(lines) == 1 else None
        only = cls.top / 'bin'
        only.mkdir()
        os.symlink(sys.executable, only / 'python3')
        # In a mount namespace of its own, the build tree is covered by an
        # empty folder; the server sees python3 alone on its PATH, and the
        # unpacked folder as where it runs.
        hide = ('mount -t tmpfs tmpfs "$HIDE" && cd "$FOLDER" && '
                'exec env -i PATH="$ONLY" HOME="$HOMEDIR" LANG=C.UTF-8 "$@"')
        cls.server = None
        if cls.command:
            cls.server = Served(['unshare', '--mount', 'sh', '-c', hide, 'sh', *cls.command],
                                env=dict(os.environ, HIDE=str(ROOT), FOLDER=str(cls.folder), ONLY=str(only),
                                         HOMEDIR=str(cls.top)))

    @classmethod
    def tearDownClass(cls):
        if cls.server:
            cls.server.stop()
        shutil.rmtree(cls.top, ignore_errors=True)

    def setUp(self):
        self.assertIsNotNone(self.command, 'README.txt gives no one line that starts the server with python3')
        self.output = self.server.until(r'Ctrl\+C')
        urls = re.findall(r'^\s*(http://\S+)$', self.output, re.M)
        self.assertEqual([u for u in urls if '/teacher/' not in u], [f'http://{ADDRESS}:8000/'], self.output)
        self.port = 8000

    def test_it_serves_the_sites_files_as_the_web_hosts_zip_holds_them(self):
        for name, body in self.site.items():
            with self.subTest(name):
                self.assertEqual(get(self.port, f'/{name}'), (200, body))
        self.assertEqual(get(self.port, '/')[1], self.site['index.html'])

    def test_the_teachers_screen_comes_with_its_font_for_the_key_alone(self):
        match = re.search(r'^\s*http://127\.0\.0\.1:8000(/teacher/\?key=\S+)$', self.output, re.M)
        self.assertIsNotNone(match, self.output)
        status, page = get(self.port, match.group(1))
        self.assertEqual(status, 200)
        self.assertIn('teacher.js', page.decode('utf-8'))
        self.assertEqual(get(self.port, '/teacher/')[0], 403, 'the screen without its key')
        # The screen's words in the lesson's glyphs: a school's computer may have no Japanese font.
        status, font = get(self.port, '/teacher/teacher-font.ttf')
        self.assertEqual((status, font[:4]), (200, b'\0\1\0\0'))

    def test_the_lesson_runs_from_it_in_chromium(self):
        sandbox = ['--no-sandbox'] if os.getuid() == 0 else []
        with tempfile.TemporaryDirectory(prefix='release-chromium-') as profile:
            run = subprocess.run([CHROMIUM, '--headless', '--disable-gpu', *sandbox, f'--user-data-dir={profile}',
                                  '--virtual-time-budget=10000', '--dump-dom', f'http://{ADDRESS}:{self.port}/'],
                                 capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        # The start screen's texts, as the program gives them to the page.
        lines = re.search(r'<ul id="lines">(.*?)</ul>', run.stdout, re.S)
        self.assertIsNotNone(lines, run.stdout[-2000:])
        self.assertIn('エンターキーを押してください。', lines.group(1))
        self.assertRegex(run.stdout, r'<p id="failed" hidden', 'the page says the lesson could not run')


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit('usage: release_check.py DIST')
    DIST = os.path.abspath(sys.argv.pop(1))
    if os.environ.get(INSIDE) != '1':
        sys.argv.insert(1, DIST)
        sys.exit(in_namespace(__file__, [
            f'ip link add {CARD} type veth peer name peer0', f'ip addr add {ADDRESS}/24 dev {CARD}',
            f'ip link set {CARD} up', 'ip link set peer0 up',
            f'ip route add default via {ADDRESS.rsplit(".", 1)[0]}.1 dev {CARD}']))
    unittest.main()
