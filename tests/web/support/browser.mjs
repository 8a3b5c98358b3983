// Debian's Chromium through playwright-core, and a served site with a
// browser for one test or for all the tests of a file.
import { after } from 'node:test';
import { chromium } from 'playwright-core';
import { paths } from './paths.mjs';
import { serve } from './server.mjs';

export const browserFlags = [
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export function launch() {
  return chromium.launch({
    executablePath: paths.chromium,
    headless: true,
    args: browserFlags,
    // Playwright adds --no-sandbox itself when the sandbox is off, which a
    // browser run as root needs.
    chromiumSandbox: process.getuid?.() !== 0,
  });
}

// A served site and a browser that all the tests of a file share: opened as
// the file loads, closed after its last test.
export async function sharedSession() {
  const server = await serve();
  try {
    const browser = await launch();
    after(async () => {
      await browser.close();
      await server.close();
    });
    return { server, browser };
  } catch (error) {
    await server.close();
    throw error;
  }
}

// A served site and a browser for one test, closed whatever happens.
export async function session(fn) {
  const server = await serve();
  const browser = await launch();
  try {
    return await fn({ server, browser });
  } finally {
    await browser.close();
    await server.close();
  }
}
