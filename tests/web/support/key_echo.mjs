// The tests' key_echo program in the page: the bytes the program reads
// for the presses a test makes.
import { openPage } from './probe.mjs';

// The echo page of `server`, opened in `browser` or in the context given.
export function echoPages(server, browser) {
  return async function echoPage(where = browser) {
    const { page, errors } = await openPage(where, `${server.url}test/key_echo.html`);
    await page.waitForFunction(() => typeof Module !== 'undefined' && Module.calledRun);
    return { page, errors };
  };
}

// Presses, then a marker key, and the bytes the program read before the marker.
export async function echoed(page, act) {
  await page.evaluate(() => (Module.echoed = []));
  await act();
  await page.keyboard.press('z');
  const handle = await page.waitForFunction(() => {
    const e = Module.echoed || [];
    return e.at(-1) === '7a' && e.slice(0, -1);
  });
  return handle.jsonValue();
}
