// The built site served on 127.0.0.1, with the tests' programs beside it,
// some of its files replaced, or the site taken away.
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { paths } from './paths.mjs';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// "/" is the page's own folder, "/test/" the tests' programs. `replace`
// serves other bodies for some of the site's files ({ '/lesson.js': bytes },
// null for none);
// cut() takes the site away: 'refuse' closes the port, 'hang' takes
// requests and never answers, 'fail' answers each with a server error.
export async function serve({ replace = {} } = {}) {
  let cut = null;
  const server = http.createServer(async (request, response) => {
    if (cut === 'hang') return;
    if (cut === 'fail') return response.writeHead(503).end();
    try {
      let folder = paths.site;
      let name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
      if (name.startsWith('/test/')) {
        folder = paths.testSite;
        name = name.slice('/test'.length);
      }
      if (name.endsWith('/')) name += 'index.html';
      const file = path.join(folder, name);
      if (!file.startsWith(folder + path.sep)) throw new Error('outside the site');
      const body = folder === paths.site && name in replace ? replace[name] : await readFile(file);
      if (body === null) throw new Error('taken away');
      response.writeHead(200, {
        'content-type': types[path.extname(file)] || 'application/octet-stream',
        'cache-control': 'no-store',
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const close = () => new Promise((resolve) => {
    server.close(() => resolve());
    server.closeAllConnections();
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close,
    async cut(how) {
      cut = how;
      if (how === 'refuse') await close();
    },
  };
}
