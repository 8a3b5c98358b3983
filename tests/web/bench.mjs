// The page's pace, measured in headless Chromium: the motion's wall time
// (from the Enter that starts it to the closing texts on the canvas), and
// the CPU the browser spends on it, during the motion and while the quit
// prompt waits. The baseline, in the same run: a bare page doing the same
// visible work (a canvas of the same size and scale, 200 changes of the
// same rows 0.1 s apart, then nothing). Prints figures; asserts nothing.
//
// usage: node bench.mjs [seconds at the quit prompt, default 10]
import { readdirSync, readFileSync } from 'node:fs';
import { launch, reference, serve, WIDTH } from './harness.mjs';

const idleSeconds = Number(process.argv[2] || 10);
const ticks = 100; // USER_HZ on Linux

// utime + stime, in seconds, of every process below this one (the browser's).
function browserCpu() {
  const parent = new Map();
  const cpu = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parent.set(Number(name), Number(fields[1]));
    cpu.set(Number(name), (Number(fields[11]) + Number(fields[12])) / ticks);
  }
  let total = 0;
  for (const [pid, seconds] of cpu) {
    for (let p = parent.get(pid); p; p = parent.get(p)) {
      if (p === process.pid) {
        total += seconds;
        break;
      }
    }
  }
  return total;
}

// One pixel that the second frame draws on the background of the first.
function telltale(from, to, palette) {
  for (let i = 0; i < from.pixels.length; ++i)
    if (from.pixels[i] === 0 && to.pixels[i] !== 0)
      return { x: i % WIDTH, y: Math.floor(i / WIDTH), rgb: palette[to.pixels[i]] };
  throw new Error('the two moments look the same');
}

// In the page: the time each telltale, in turn, first reaches the canvas,
// read from the frames as they are drawn, so that watching costs next to
// nothing.
function watchFrames(telltales) {
  const seen = {};
  window.__seen = seen;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, dx, dy, ...rest) {
    const result = put.call(this, image, dx, dy, ...rest);
    const next = Object.keys(telltales).find((name) => !(name in seen));
    if (next) {
      // The image may be the whole frame or a band of its rows put at dy.
      const { x, y, rgb } = telltales[next];
      const row = y - dy;
      const p = 4 * (row * image.width + x - dx);
      const d = image.data;
      if (row >= 0 && row < image.height && ((d[p] << 16) | (d[p + 1] << 8) | d[p + 2]) === rgb)
        seen[next] = performance.now();
    }
    return result;
  };
}

async function until(page, name, timeoutMs) {
  const handle = await page.waitForFunction((n) => window.__seen?.[n], name, { polling: 250, timeout: timeoutMs });
  return handle.jsonValue();
}

async function mainThread(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  const m = Object.fromEntries(metrics.map((e) => [e.name, e.value]));
  return { task: m.TaskDuration, script: m.ScriptDuration };
}

// The bare page: its canvas where the lesson's stands, the same changes.
const bareHtml = `<!doctype html><body style="margin:0;background:#000">
<canvas id=c width=640 height=400 style="width:1280px;height:800px;image-rendering:pixelated"></canvas>
<script>
const g = document.getElementById('c').getContext('2d', { alpha: false });
const rows = g.createImageData(640, 122);
window.runBare = () => {
  let step = 0;
  const timer = setInterval(() => {
    rows.data.fill(++step % 2 ? 0xff : 0xfe);
    g.putImageData(rows, 0, 100);
    if (step === 200) { clearInterval(timer); window.bareDone = true; }
  }, 100);
};
</script>`;

async function bareFigures(browser) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  await page.setContent(bareHtml);
  // Watched as the lesson's page is: the same metrics on, the same polls.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.waitForTimeout(500);
  const cpu0 = browserCpu();
  const main0 = await mainThread(cdp);
  const t0 = Date.now();
  await page.evaluate(() => window.runBare());
  await page.waitForFunction(() => window.bareDone, null, { polling: 250, timeout: 60000 });
  const motion = (Date.now() - t0) / 1000;
  const cpu1 = browserCpu();
  const main1 = await mainThread(cdp);
  await page.waitForTimeout(1000);
  const cpu2 = browserCpu();
  await page.waitForTimeout(idleSeconds * 1000);
  const cpu3 = browserCpu();
  await page.close();
  return { motion, motionCpu: cpu1 - cpu0, idleCpu: cpu3 - cpu2, motionMain: main1.task - main0.task };
}

const ref = await reference(['--waits', '\r\r']);
const start = ref.settled(1);
const firstStep = ref.pollFrames(1)[0];
const lastStep = ref.pollFrames(1).at(-1);
const closing = ref.settled(2);

const server = await serve();
const browser = await launch();
try {
  const telltales = {
    start: telltale(firstStep, start, ref.palette),
    motion: telltale(start, firstStep, ref.palette),
    closing: telltale(lastStep, closing, ref.palette),
  };
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  await page.addInitScript(watchFrames, telltales);
  await page.goto(server.url);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await until(page, 'start', 10000);
  await page.waitForTimeout(500);

  const cpu0 = browserCpu();
  const main0 = await mainThread(cdp);
  const t0 = await page.evaluate(() => performance.now());
  await page.keyboard.press('Enter');
  const tFirst = await until(page, 'motion', 5000);
  const tEnd = await until(page, 'closing', 60000);
  const cpu1 = browserCpu();
  const main1 = await mainThread(cdp);
  const motion = (tEnd - t0) / 1000;

  await page.keyboard.press('Enter');
  await page.waitForTimeout(1000); // the quit prompt settles
  const cpu2 = browserCpu();
  const main2 = await mainThread(cdp);
  await page.waitForTimeout(idleSeconds * 1000);
  const cpu3 = browserCpu();
  const main3 = await mainThread(cdp);

  await page.close();
  const bare = await bareFigures(browser);
  const pct = (seconds, wall) => `${((100 * seconds) / wall).toFixed(1)} %`;
  console.log('== the web edition in headless Chromium');
  console.log(`motion: Enter to closing texts ${motion.toFixed(2)} s (the lesson's 20 s; first step on the canvas after ${((tFirst - t0) / 1000).toFixed(3)} s)`);
  console.log(`motion: browser processes' CPU ${(cpu1 - cpu0).toFixed(2)} s = ${pct(cpu1 - cpu0, motion)} of one core`);
  console.log(`motion: page main thread busy ${(main1.task - main0.task).toFixed(2)} s = ${pct(main1.task - main0.task, motion)}, of it script ${(main1.script - main0.script).toFixed(2)} s`);
  console.log(`quit prompt, ${idleSeconds} s: browser processes' CPU ${(cpu3 - cpu2).toFixed(2)} s = ${pct(cpu3 - cpu2, idleSeconds)}; page main thread ${(main3.task - main2.task).toFixed(2)} s = ${pct(main3.task - main2.task, idleSeconds)}`);
  console.log(`bare page, same changes: ${bare.motion.toFixed(2)} s, browser processes' CPU ${bare.motionCpu.toFixed(2)} s = ${pct(bare.motionCpu, bare.motion)}, main thread ${pct(bare.motionMain, bare.motion)}; idle ${idleSeconds} s: ${bare.idleCpu.toFixed(2)} s = ${pct(bare.idleCpu, idleSeconds)}`);
  const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(2)} x` : '(baseline 0)');
  console.log(`ratios, lesson / bare: motion cpu ${ratio((cpu1 - cpu0) / motion, bare.motionCpu / bare.motion)}, prompt cpu ${ratio(cpu3 - cpu2, bare.idleCpu)}`);
} finally {
  await browser.close();
  await server.close();
}
