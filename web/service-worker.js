// Keeps a copy of the lesson's files, so that after one visit the page
// opens with no network too. While the network answers it comes first, so
// a new build shows at the next visit; the copies answer when it fails or
// keeps the page waiting.
'use strict';

const CACHE = 'triangle-lesson';
// The site's files, as the build writes them in (web/CMakeLists.txt).
const FILES = ['./', @LESSON_SITE_FILES@];
// How long a network that says nothing may hold up a page that has copies.
const PATIENCE_MS = 3000;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

// The first visit's page is looked after at once, not from its next load.
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

// The network's answer; the copy, when there is one, if the network fails,
// answers with an error, or is slower than PATIENCE_MS.
async function answer(request, fresh) {
  const copy = await caches.match(request, { ignoreSearch: true });
  if (!copy) return fresh;
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(resolve, PATIENCE_MS, copy); });
  try {
    const got = await Promise.race([fresh, late]);
    return got.ok ? got : copy;
  } catch {
    return copy;
  } finally {
    clearTimeout(timer);
  }
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  // The class's answers are the server's of the moment, never a copy.
  if (request.method !== 'GET' || url.origin !== self.location.origin || /\/(class|teacher)\//.test(url.pathname)) return;
  const fresh = fetch(request);
  // Each good answer renews the copy (cloned before the page reads it).
  event.waitUntil(fresh.then((response) => {
    if (!response.ok) return undefined;
    const kept = response.clone();
    return caches.open(CACHE).then((cache) => cache.put(request, kept));
  }).catch(() => {}));
  event.respondWith(answer(request, fresh));
});
