#!/usr/bin/env python3
"""web/one_file.py on small sites: what it puts inside the page, the page
read back by Chromium (--dump-dom) after its scripts ran, and what stops the
build."""
import base64
import html.parser
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, '..', '..', 'web', 'one_file.py')
CHROMIUM = os.environ.get('CHROMIUM', '/usr/bin/chromium')

PAGE = '''<!doctype html>
<html><head>
<link rel="manifest" href="manifest.webmanifest">
<link rel="icon" type="image/png" sizes="32x32" href="icon.png">
<link rel="stylesheet" href="style.css">
</head><body>
<p id="x">text</p>
<script src="page.js"></script>
<script src="program.js" onload="document.body.dataset.started = started" onerror="failed()"></script>
<p id="after">after the scripts</p>
</body></html>
'''
# Script texts the HTML parser would end early or hide an end in.
PAGE_JS = ('var said = ["<!--", "<script>", "</script>", "</SCRIPT >", /<\\/script/.source];\n'
           'document.getElementById("x").textContent = JSON.stringify(said);\n')
PROGRAM_JS = 'var started = "yes"; // <!-- <script> not a comment for the page\n'
ICON = b'\x89PNG\r\n\x1a\n-icon-bytes'


class Page(html.parser.HTMLParser):
    """The page's tags, the texts of its scripts and styles, and of each
    paragraph by its id."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.scripts, self.styles, self.texts, self._in = [], [], [], {}, None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append((tag, attrs))
        if tag in ('script', 'style'):
            self._in = tag
            (self.scripts if tag == 'script' else self.styles).append('')
        elif tag == 'p':
            self._in = attrs.get('id')
            self.texts[self._in] = ''

    def handle_endtag(self, tag):
        self._in = None

    def handle_data(self, data):
        if self._in == 'script':
            self.scripts[-1] += data
        elif self._in == 'style':
            self.styles[-1] += data
        elif self._in in self.texts:
            self.texts[self._in] += data


def read(text):
    page = Page()
    page.feed(text)
    return page


def in_chromium(text):
    """The page as Chromium holds it once its scripts have run."""
    with tempfile.TemporaryDirectory(prefix='one-file-') as top:
        file = os.path.join(top, 'page.html')
        with open(file, 'w', encoding='utf-8') as f:
            f.write(text)
        sandbox = ['--no-sandbox'] if os.getuid() == 0 else []
        run = subprocess.run([CHROMIUM, '--headless', '--disable-gpu', *sandbox, '--dump-dom', f'file://{file}'],
                             capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            raise AssertionError(f'{CHROMIUM} failed: {run.stderr}')
        return read(run.stdout)


def run_tool(files):
    top = tempfile.mkdtemp(prefix='one-file-')
    try:
        for name, body in files.items():
            with open(os.path.join(top, name), 'wb') as f:
                f.write(body.encode() if isinstance(body, str) else body)
        out = os.path.join(top, 'out.html')
        run = subprocess.run([sys.executable, TOOL, top, out], capture_output=True, text=True)
        if not os.path.exists(out):
            return run, None
        with open(out, encoding='utf-8') as f:
            return run, f.read()
    finally:
        shutil.rmtree(top)


def site(**changes):
    files = {'index.html': PAGE, 'style.css': 'p { background: url("data:image/png;base64,AA==") }\n',
             'page.js': PAGE_JS, 'program.js': PROGRAM_JS, 'icon.png': ICON, 'manifest.webmanifest': '{}'}
    files.update(changes)
    return files


class OneFile(unittest.TestCase):
    def test_everything_inside_and_the_scripts_read_as_written(self):
        run, text = run_tool(site())
        self.assertEqual(run.returncode, 0, run.stderr)
        page = read(text)
        links = [a for t, a in page.tags if t == 'link']
        self.assertEqual([a['rel'] for a in links], ['icon'], 'the manifest is left or a link is lost')
        self.assertEqual(links[0]['href'], 'data:image/png;base64,' + base64.b64encode(ICON).decode())
        self.assertEqual(links[0]['sizes'], '32x32')
        self.assertEqual(page.styles, ['\n' + site()['style.css'] + '\n'])
        self.assertFalse([a for t, a in page.tags if 'src' in a], 'a script still names its file')
        # Each script ends where it should and holds what it held in its
        # file; what the program's onload did comes after the program.
        shown = in_chromium(text)
        self.assertEqual(shown.texts, {'x': '["<!--","<script>","</script>","</SCRIPT >","<\\\\/script"]',
                                       'after': 'after the scripts'})
        self.assertIn(('body', {'data-started': 'yes'}), shown.tags)

    def test_what_would_still_ask_for_a_file_stops_the_build(self):
        cases = [
            ('a style that asks for a file', {'style.css': 'p { background: url(back.png) }'}, 'back.png'),
            ('a font from a file', {'style.css': '@font-face { src: url( "dots.woff2" ) }'}, 'dots.woff2'),
            ('a style that would end its tag', {'style.css': 'p::after { content: "</style>" }'}, '</style'),
            ('a link of another kind', {'index.html': PAGE.replace('rel="manifest"', 'rel="preload"')},
             'manifest.webmanifest'),
            ('a picture in the page', {'index.html': PAGE.replace('<p id="x">', '<p><img src="a.png">')}, 'a.png'),
        ]
        for what, changes, named in cases:
            with self.subTest(what):
                run, text = run_tool(site(**changes))
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(named, run.stderr)
                self.assertIsNone(text, 'a file was written all the same')


if __name__ == '__main__':
    unittest.main()
