// The page's texts on a machine with no Japanese font: every character in
// the page's own font, and drawn as the lesson's glyph.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { sharedSession } from './support/browser.mjs';
import { openPage } from './support/probe.mjs';
import { glyphs } from './support/reference.mjs';
import { trimmed } from './support/shared.mjs';

const { server, browser } = await sharedSession();

describe('the page\'s texts, on a machine with no Japanese font', () => {
  // Shows each text: the ones of the start, then those of the end, then
  // the failure line (unhidden: the lesson is over by then).
  async function eachText(page, look) {
    await page.waitForFunction(() => Module.calledRun);
    const keys = ['enter', 'a', '1', '9'].map((k) => `#keys [data-key="${k}"]`);
    for (const selector of ['h1', ...keys, '#speech', '#copy', '#full']) await look(selector);
    await page.keyboard.press('Enter');
    await page.keyboard.press('1');
    await page.waitForSelector('#ended:not([hidden])');
    await page.evaluate(() => { document.getElementById('failed').hidden = false; });
    // What 表をコピー says of a table with no readouts.
    await page.click('#copy');
    await page.waitForFunction(() => document.getElementById('note').textContent);
    for (const selector of ['#ended', '#again', '#failed', '#note']) await look(selector);
  }

  test('are set in the page\'s own font, every character', async () => {
    const { page } = await openPage(browser, server.url);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const others = [];
    const look = async (selector) => {
      const { root } = await cdp.send('DOM.getDocument');
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      assert.ok(fonts.length, `${selector}: no font drew it`);
      for (const f of fonts) if (!(f.isCustomFont && f.familyName === 'Lesson Dots')) others.push(`${selector}: ${f.familyName} x ${f.glyphCount}`);
    };
    await eachText(page, look);
    // The lesson's own texts beside the picture, for a screen reader (out of sight).
    for (let i = 1; i <= 7; ++i) await look(`#lines li:nth-child(${i})`);
    assert.deepEqual(others, [], 'texts drawn partly in a font of the machine');
    await page.close();
  });

  test('draw each character as the lesson\'s glyph, none as the same box', async () => {
    const { page } = await openPage(browser, server.url);
    const faults = [];
    await eachText(page, async (selector) => {
      // Each character of the text alone, in the text's own font, in a
      // cell on whole pixels on black.
      const { cells, size } = await page.evaluate((sel) => {
        const el = document.querySelector(sel);
        const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.data).join('');
        const chars = [...new Set(own)].filter((c) => c.trim());
        const sheet = document.createElement('div');
        sheet.id = 'glyph-sheet';
        sheet.style.cssText = 'position:fixed;left:0;top:0;z-index:9;width:40em;background:#000;color:#fff;' +
          'text-align:left;line-height:1.5em;margin:0;padding:0';
        for (const c of chars) {
          const cell = document.createElement('span');
          cell.style.cssText = 'display:inline-block;width:2.5em;height:1.5em;vertical-align:top';
          cell.textContent = c;
          sheet.append(cell);
        }
        el.append(sheet);
        return {
          size: parseFloat(getComputedStyle(sheet).fontSize),
          cells: [...sheet.children].map((cell, i) => {
            const r = cell.getBoundingClientRect();
            return { c: chars[i], x: r.x, y: r.y, width: r.width, height: r.height };
          }),
        };
      }, selector);
      assert.ok(cells.length >= 3, `${selector}: hardly any text`);
      const shot = PNG.sync.read(await page.screenshot());
      await page.evaluate(() => document.getElementById('glyph-sheet').remove());
      const lesson = await glyphs(`${cells.map((cell) => cell.c).join('')}?`);
      const dot = size / 16;
      const seen = new Map();
      for (const cell of cells) {
        const rows = [];
        for (let y = Math.round(cell.y); y < Math.round(cell.y + cell.height); ++y) {
          let row = '';
          for (let x = Math.round(cell.x); x < Math.round(cell.x + cell.width); ++x) {
            row += shot.data[4 * (y * shot.width + x) + 1] > 128 ? '#' : '.';
          }
          rows.push(row);
        }
        const drawn = trimmed(rows);
        // The lesson's glyph at the text's size; the lesson shows "?" for
        // what it cannot hold (the page's dash).
        const own = lesson.get(cell.c).flatMap((r) => Array(dot).fill([...r].map((d) => d.repeat(dot)).join('')));
        const canHold = cell.c === '?' || lesson.get(cell.c).join() !== lesson.get('?').join();
        if (!drawn) faults.push(`${selector}: "${cell.c}" draws nothing`);
        else if (seen.has(drawn)) faults.push(`${selector}: "${cell.c}" looks the same as "${seen.get(drawn)}"`);
        else if (canHold && drawn !== trimmed(own)) faults.push(`${selector}: "${cell.c}" is not the lesson's glyph:\n${drawn}`);
        seen.set(drawn, cell.c);
      }
    });
    assert.deepEqual(faults, []);
    await page.close();
  });
});
