#!/usr/bin/env python3
"""The lesson in one HTML file, from the built site.

    one_file.py SITE_DIR OUT.html

Every file the site's index.html names is put inside it: the scripts and
the styles as they are, the icon as a data: URI. The manifest goes (an app
needs a real address), and with it the service worker, which the page
registers only beside a manifest. What would still make the file ask for
anything else stops the build.
"""
import base64
import html
import pathlib
import re
import sys

TAG = re.compile(r'<(link|script)\b([^>]*)>(?:</script>)?', re.I)
ATTR = re.compile(r'([\w-]+)\s*=\s*"([^"]*)"')


def inline_script(code):
    # Inside <script> the HTML parser looks only for "</script" (and for
    # "<!--", which can hide it); "\x3C" is "<" in a string, a template,
    # a regular expression and a comment alike.
    code = re.sub(r'<(?=/script|!--)', r'\\x3C', code, flags=re.I)
    return f'<script>\n{code}\n</script>'


def inline_style(css, name):
    if re.search(r'</style', css, re.I):
        sys.exit(f'{name} holds "</style", which would end its <style> early')
    for url in re.findall(r'url\(\s*["\']?([^"\')]*)', css):
        if not url.startswith('data:'):
            sys.exit(f'{name} asks for {url}: only data: URIs can travel inside the one file')
    return f'<style>\n{css}\n</style>'


def replace(site, match):
    kind = match.group(1).lower()
    attrs = {k.lower(): html.unescape(v) for k, v in ATTR.findall(match.group(2))}
    if kind == 'link':
        rel = attrs.get('rel', '').lower()
        href = attrs.get('href', '')
        if rel == 'manifest':
            return ''
        if rel == 'stylesheet':
            return inline_style((site / href).read_text(encoding='utf-8'), href)
        if rel == 'icon':
            data = base64.b64encode((site / href).read_bytes()).decode('ascii')
            kept = ''.join(f' {k}="{html.escape(v)}"' for k, v in attrs.items() if k != 'href')
            return f'<link{kept} href="data:{attrs.get("type", "image/png")};base64,{data}">'
        sys.exit(f'index.html links {href} as "{rel}": the one file has no place for it')
    src = attrs.get('src')
    if src is None:
        return match.group(0)
    # An inline script has no load event of its own: what its onload would
    # do comes right after it (onerror is for a file that fails to come).
    out = inline_script((site / src).read_text(encoding='utf-8'))
    if 'onload' in attrs:
        out += f'\n<script>{attrs["onload"]}</script>'
    return out


def main():
    site, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    page = (site / 'index.html').read_text(encoding='utf-8')
    parts, at = [], 0
    for match in TAG.finditer(page):
        parts += [page[at:match.start()], replace(site, match)]
        at = match.end()
    parts.append(page[at:])
    text = ''.join(parts)
    # What is left outside the inlined scripts and styles: no attribute may
    # name a file any more.
    bare = re.sub(r'<(script|style)>.*?</\1>', '', text, flags=re.S)
    for name, value in re.findall(r'\b(src|href)\s*=\s*"([^"]*)"', bare):
        if not value.startswith(('data:', '#')):
            sys.exit(f'the one file still asks for {value} ({name})')
    tmp = out.with_name(out.name + '.tmp')
    tmp.write_text(text, encoding='utf-8')
    tmp.replace(out)


if __name__ == '__main__':
    main()
