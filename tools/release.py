#!/usr/bin/env python3
"""The release folder: what one computer makes for the whole school.

    release.py --web build-web --deb build-deb/triangle-lesson_V_ARCH.deb --out dist

Writes into --out (emptied first), each name with the version:
  triangle-lesson-V.html            the lesson in one file
  triangle-lesson-site-V.zip        the site for a web host
  triangle-lesson_V_ARCH.deb        the desktop program for Debian
  triangle-lesson-class-V.zip       the classroom server with the site beside
                                    it, run with python3 alone
  README-V.txt                      which file is for what (Japanese, English)
  SHA256SUMS                        the checksums of all of them

The version is debian/changelog's; the build stops when the page, the
package or the AppStream metainfo says another.
"""
import argparse
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
SERVER = ROOT / 'web' / 'classroom_server.py'
# The server's own modules, beside it.
SERVER_PARTS = ROOT / 'web' / 'classroom'
METAINFO = ROOT / 'data' / 'org.trianglelesson.TriangleLesson.metainfo.xml'
# How the classroom server is started in its unpacked folder; the guide and
# the release check read this same line.
START = 'python3 classroom_server.py --site site'


def changelog_version(path=ROOT / 'debian' / 'changelog'):
    first = path.read_text(encoding='utf-8').splitlines()[0]
    match = re.match(r'triangle-lesson \(([0-9][0-9A-Za-z.+~-]*)\)', first)
    if not match:
        sys.exit(f'{path}: its first line names no version of triangle-lesson')
    return match.group(1)


def page_version(html):
    """The version the page's title line carries, or None."""
    match = re.search(r'<header title="[^"]*version ([^"\s]+)"', html)
    return match.group(1) if match else None


def metainfo_version(text):
    match = re.search(r'<release\s+version="([^"]+)"', text)
    return match.group(1) if match else None


def disagreements(version, web, deb):
    """What says another version than debian/changelog's."""
    found = []
    for name in ('site/index.html', 'triangle-lesson.html'):
        seen = page_version((web / name).read_text(encoding='utf-8'))
        if seen != version:
            found.append(f'{web / name} carries version {seen} (rebuild it: make web)')
    seen = metainfo_version(METAINFO.read_text(encoding='utf-8'))
    if seen != version:
        found.append(f'{METAINFO} names release {seen} first: add <release version="{version}"> above it')
    packaged = subprocess.run(['dpkg-deb', '--field', str(deb), 'Version'], capture_output=True, text=True)
    if packaged.returncode != 0 or packaged.stdout.strip() != version:
        found.append(f'{deb} is version {packaged.stdout.strip() or "?"} ({packaged.stderr.strip()})')
    return found


def add_tree(archive, folder, under):
    for path in sorted(folder.rglob('*')):
        if path.is_file() and '__pycache__' not in path.parts:
            archive.write(path, f'{under}/{path.relative_to(folder).as_posix()}')


def class_zip(out, version, site, teacher):
    """The classroom server, the site it serves, the teacher's screen (as
    the web build makes it, with its font) and how to start it, in one
    folder inside the zip."""
    top = f'triangle-lesson-class-{version}'
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as archive:
        archive.write(SERVER, f'{top}/classroom_server.py')
        add_tree(archive, SERVER_PARTS, f'{top}/classroom')
        add_tree(archive, teacher, f'{top}/teacher')
        add_tree(archive, site, f'{top}/site')
        archive.writestr(f'{top}/README.txt', text_file(CLASS_README.format(start=START, version=version)))


def size(path):
    n = path.stat().st_size
    return f'{n / 1e6:.2f} MB' if n >= 100_000 else f'{n / 1e3:.1f} kB'


def text_file(text):
    # Windows' Notepad reads the Japanese right with the mark, and its lines
    # with CR LF.
    return '\ufeff' + text.replace('\n', '\r\n')


CLASS_README = """\
三角形の面積 {version} — 教室のネットワークで配る
=============================================

このフォルダーで端末（ターミナル。Windows ではコマンドプロンプト）を開き、
次の 1 行を入力します（Python 3 だけが要ります）:

    {start}

画面に、子どもの端末で開くアドレス（http://192.168.1.23:8000/ のようなもの）が出ます。
子どもの端末で、そのアドレスを開きます。止めるには Ctrl+C を押します。
ポート 8000 が使えないときは、行の終わりに --port 8001 を付けます。
QR コードは、qrencode があるときだけ出ます（画像はこのフォルダーの classroom-qr.svg）。

Triangle area {version} — serving the lesson to the classroom
Open a terminal in this folder (on Windows, a command prompt) and type this
one line (Python 3 is all it needs):

    {start}

It prints the address to open on the pupils' devices (such as
http://192.168.1.23:8000/). Ctrl+C stops it. Where port 8000 cannot be
used, add --port 8001 to the line. A QR code is shown only where qrencode
is installed (its picture: classroom-qr.svg in this folder).
"""

README = """\
三角形の面積 {version}
====================

このフォルダーの中身（どれも同じ版 {version} です）:

{name_html}  ({size_html})
    教材の全部が入った 1 つのファイル。子どもの端末（Chromebook、Windows）に
    配り、ダブルクリックしてブラウザーで開きます。ネットワークはいりません。

{name_site}  ({size_site})
    学校のウェブサーバーに置くサイト。展開した中身（index.html が一番上）を置き、
    そのアドレスを配ります。https なら、アプリとして入れられ、ネットワークなしでも使えます。

{name_class}  ({size_class})
    教室のネットワークで配るためのサーバー。展開したフォルダーで
        {start}
    と入力し、出てきたアドレスを子どもの端末で開きます。Python 3 だけが要ります。

{name_deb}  ({size_deb})
    Debian 12 の教室のパソコンに入れるデスクトップ版:  sudo apt install ./{name_deb}

SHA256SUMS
    ファイルが壊れていないかの確認用:  sha256sum -c SHA256SUMS

Triangle area {version}: what each file is for (all of version {version})

{name_html}
    The whole lesson in one file. Hand it to the pupils' devices (Chromebook,
    Windows) and open it in the browser with a double click. No network.
{name_site}
    The site for the school's web server: put its files (index.html at the
    top) there and hand out the address. Over https it can be installed and
    used with no network.
{name_class}
    The classroom server. In its unpacked folder type
        {start}
    and open the address it prints on the pupils' devices. Needs Python 3 only.
{name_deb}
    The desktop program for Debian 12 classroom computers:
        sudo apt install ./{name_deb}
SHA256SUMS
    To see that nothing is damaged: sha256sum -c SHA256SUMS
"""


def main():
    parser = argparse.ArgumentParser(description='Write the release folder')
    parser.add_argument('--web', required=True, help='the web build (build-web)')
    parser.add_argument('--deb', required=True, help='the Debian package')
    parser.add_argument('--out', required=True)
    args = parser.parse_args()
    web, deb, out = pathlib.Path(args.web), pathlib.Path(args.deb), pathlib.Path(args.out)

    version = changelog_version()
    wrong = disagreements(version, web, deb)
    if wrong:
        sys.exit('release: the version is not the same everywhere (debian/changelog says ' + version + '):\n  ' +
                 '\n  '.join(wrong))

    if not (web / 'teacher' / 'index.html').is_file():
        sys.exit(f'release: {web / "teacher"} holds no teacher\'s screen (make web builds it)')
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    names = {
        'html': f'triangle-lesson-{version}.html',
        'site': f'triangle-lesson-site-{version}.zip',
        'class': f'triangle-lesson-class-{version}.zip',
        'deb': deb.name,
    }
    shutil.copyfile(web / 'triangle-lesson.html', out / names['html'])
    shutil.copyfile(web / 'triangle-lesson-site.zip', out / names['site'])
    shutil.copyfile(deb, out / names['deb'])
    class_zip(out / names['class'], version, web / 'site', web / 'teacher')
    fields = {f'name_{k}': v for k, v in names.items()}
    fields.update({f'size_{k}': size(out / v) for k, v in names.items()})
    readme = f'README-{version}.txt'
    (out / readme).write_text(text_file(README.format(version=version, start=START, **fields)), encoding='utf-8')

    sums = []
    for name in sorted([*names.values(), readme]):
        digest = hashlib.sha256((out / name).read_bytes()).hexdigest()
        sums.append(f'{digest}  {name}\n')
    (out / 'SHA256SUMS').write_text(''.join(sums), encoding='ascii')
    for name in sorted(os.listdir(out)):
        print(f'{out / name}  {size(out / name)}')


if __name__ == '__main__':
    main()
