// The page's cost, measured in headless Chromium, each figure against a
// baseline measured in the same run. Prints figures; asserts nothing.
//
// The event check: bench/check_cost.cpp natively and as the page's
// WebAssembly, on a fake clock (nothing sleeps): one check of the lesson's
// pause, and the lesson's motion with its drawing.
//
// The page: the motion's wall time (from the Enter that starts it to the
// closing texts on the canvas), the page's main thread and the CPU of every
// browser process during it, and the CPU while the quit prompt waits. The
// baseline: a bare page doing the same visible work (a canvas of the same
// size, the picture scaled onto it by the page's own painter, 200 changes
// 0.1 s apart of the rectangles the lesson's steps change, then nothing),
// watched as the lesson's page
// is. The page and its bare page at 1400 x 1000 (a whole scale), then at
// 1366 x 768 and 1920 x 1080 (scales by a fraction). Then the motion again
// at a 6x CPU throttle, where the page must still keep its 20 s.
//
// Both the event check and the page are also measured as linked, without
// the fast path that web/asyncify_fast_loops.py gives the pause's loop.
// And the page with no program in it (replayed_frames.mjs): the lesson's
// own frames through the page's hooks, which splits the page's cost into
// the page around the picture and the program.
//
// usage: node bench/web_bench.mjs [seconds at the quit prompt, default 10] [rounds of
//        the four pages, default 2]
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from '../tests/web/support/browser.mjs';
import { paths } from '../tests/web/support/paths.mjs';
import { reference, WIDTH } from '../tests/web/support/reference.mjs';
import { replayedFrames } from '../tests/web/support/replayed_frames.mjs';
import { serve } from '../tests/web/support/server.mjs';

const idleSeconds = Number(process.argv[2] || 10);
const rounds = Number(process.argv[3] || 2);
const throttle = 6;
const ticks = 100; // USER_HZ on Linux

// utime + stime, in seconds, of every process below this one (the
// browser's): in all, and by the kind of process and the thread's name
// ("renderer/Compositor"), which says where a difference between two pages
// lies.
function browserCpu() {
  const parent = new Map();
  const threads = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat, command, tasks;
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      command = readFileSync(`/proc/${name}/cmdline`, 'utf8');
      tasks = readdirSync(`/proc/${name}/task`);
    } catch {
      continue;
    }
    parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    const kind = /--type=([\w-]+)/.exec(command)?.[1] ?? 'browser';
    const each = {};
    for (const task of tasks) {
      try {
        const s = readFileSync(`/proc/${name}/task/${task}/stat`, 'utf8');
        const thread = `${kind}/${s.slice(s.indexOf('(') + 1, s.lastIndexOf(')')).replace(/\d+$/, '')}`;
        const fields = s.slice(s.lastIndexOf(')') + 2).split(' ');
        each[thread] = (each[thread] ?? 0) + (Number(fields[11]) + Number(fields[12])) / ticks;
      } catch {
        // the thread ended meanwhile
      }
    }
    threads.set(Number(name), each);
  }
  const total = { all: 0, threads: {} };
  for (const [pid, each] of threads) {
    for (let p = parent.get(pid); p; p = parent.get(p)) {
      if (p !== process.pid) continue;
      for (const [thread, seconds] of Object.entries(each)) {
        total.threads[thread] = (total.threads[thread] ?? 0) + seconds;
        total.all += seconds;
      }
      break;
    }
  }
  return total;
}
// The CPU from `before` to `after`, in all and by thread.
const cpuSince = (before, after) => ({
  cpu: after.all - before.all,
  threads: Object.fromEntries(Object.keys(after.threads).map((t) => [t, after.threads[t] - (before.threads[t] ?? 0)])),
});

// One pixel that the second frame draws where the first has only
// background around it, so that at any scale the canvas pixel at its middle
// is black before and mostly its colour after (a scaled picture blends it
// with its neighbours at most a third).
function telltale(from, to, palette) {
  const clear = (i) => [-WIDTH - 1, -WIDTH, -WIDTH + 1, -1, 0, 1, WIDTH - 1, WIDTH, WIDTH + 1]
    .every((d) => from.pixels[i + d] === 0);
  for (let i = WIDTH + 1; i < from.pixels.length - WIDTH - 1; ++i)
    if (to.pixels[i] !== 0 && i % WIDTH && i % WIDTH !== WIDTH - 1 && clear(i))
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
      // The image may be the whole frame or a band of its rows put at dy,
      // on a canvas of the lesson's size or a scaled one: the canvas pixel
      // at the telltale's middle.
      const { x, y, rgb } = telltales[next];
      const row = Math.floor(((y + 0.5) * this.canvas.height) / 400) - dy;
      const column = Math.floor(((x + 0.5) * this.canvas.width) / 640) - dx;
      const p = 4 * (row * image.width + column);
      const d = image.data;
      const want = (rgb >> 16) + ((rgb >> 8) & 255) + (rgb & 255);
      if (row >= 0 && row < image.height && 2 * (d[p] + d[p + 1] + d[p + 2]) >= want)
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
  return Object.fromEntries(metrics.map((e) => [e.name, e.value])).TaskDuration;
}

// A page watched as every page here is: its frames' telltales (watchFrames),
// the main thread's metrics, the CPU throttle.
async function watchedPage(browser, telltales, rate, viewport = { width: 1400, height: 1000 }) {
  const page = await browser.newPage({ viewport });
  await page.addInitScript(watchFrames, telltales);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  if (rate > 1) await cdp.send('Emulation.setCPUThrottlingRate', { rate });
  return { page, cdp };
}

// The lesson's page at `url`: the motion, and with `idle` the quit prompt.
async function lessonFigures(browser, url, telltales, { idle = 0, rate = 1, viewport } = {}) {
  const { page, cdp } = await watchedPage(browser, telltales, rate, viewport);
  await page.goto(url);
  await until(page, 'start', 10000 * rate);
  await page.waitForTimeout(500);

  const cpu0 = browserCpu();
  const main0 = await mainThread(cdp);
  const t0 = await page.evaluate(() => performance.now());
  await page.keyboard.press('Enter');
  const tFirst = await until(page, 'motion', 5000 * rate);
  const tEnd = await until(page, 'closing', 60000 * rate);
  const cpu1 = browserCpu();
  const main1 = await mainThread(cdp);
  const figures = {
    motion: (tEnd - t0) / 1000,
    firstStep: (tFirst - t0) / 1000,
    ...cpuSince(cpu0, cpu1),
    main: main1 - main0,
  };
  // The canvas the picture took, for the bare page.
  const canvas = await page.evaluate(() => {
    const c = document.getElementById('screen');
    return { width: c.width, height: c.height, css: c.getBoundingClientRect().width };
  });
  if (idle) {
    await page.keyboard.press('Enter');
    await page.waitForTimeout(1000); // the quit prompt settles
    const cpu2 = browserCpu();
    const main2 = await mainThread(cdp);
    await page.waitForTimeout(idle * 1000);
    figures.idleCpu = browserCpu().all - cpu2.all;
    figures.idleMain = (await mainThread(cdp)) - main2;
  }
  await page.close();
  return { ...figures, canvas };
}

// The bare page: a canvas of the lesson's size in canvas pixels and on the
// screen, the picture scaled onto it by the page's own painter (fit.js),
// and at each of its 200 steps the rectangle that the lesson's step changes
// (`changes`, from the headless frames) changed to another colour, given
// to the painter as the lesson's rows are: the same visible work.
const fitJs = readFileSync(fileURLToPath(new URL('../web/page/fit.js', import.meta.url)), 'utf8');
const bareHtml = ({ width, height, css }, changes) => `<!doctype html><body style="margin:0;background:#000">
<canvas id=c width=640 height=400 style="width:${css}px;height:${(css * height) / width}px"></canvas>
<script>
${fitJs}
const painter = picturePainter(document.getElementById('c'));
painter.size(${width}, ${height});
const changes = ${JSON.stringify(changes)};
const frame = new Uint32Array(640 * 400).fill(0xff000000);
window.runBare = () => {
  let step = 0;
  const timer = setInterval(() => {
    const [x, y, w, h] = changes[step];
    const colour = ++step % 2 ? 0xffffffff : 0xfffefefe;
    for (let r = y; r < y + h; ++r) frame.fill(colour, r * 640 + x, r * 640 + x + w);
    painter.show(new Uint8Array(frame.buffer, y * 640 * 4, h * 640 * 4), y, h, x, x + w);
    if (step === changes.length) { clearInterval(timer); window.bareDone = true; }
  }, 100);
};
</script>`;

// The rectangle [x, y, w, h] that each frame changes from the one before.
function changedRects(frames) {
  return frames.slice(1).map((to, k) => {
    const from = frames[k].pixels;
    let x0 = WIDTH, x1 = -1, y0 = Infinity, y1 = -1;
    for (let i = 0; i < from.length; ++i) {
      if (from[i] === to.pixels[i]) continue;
      const x = i % WIDTH, y = Math.floor(i / WIDTH);
      x0 = Math.min(x0, x);
      x1 = Math.max(x1, x);
      y0 = Math.min(y0, y);
      y1 = Math.max(y1, y);
    }
    if (x1 < 0) throw new Error(`step ${k + 1} of the motion changes nothing`);
    return [x0, y0, x1 - x0 + 1, y1 - y0 + 1];
  });
}

async function bareFigures(browser, telltales, canvas, { idle = 0, rate = 1, viewport } = {}) {
  const { page, cdp } = await watchedPage(browser, telltales, rate, viewport);
  await page.setContent(bareHtml(canvas, changes));
  await page.waitForTimeout(500);
  const cpu0 = browserCpu();
  const main0 = await mainThread(cdp);
  const t0 = Date.now();
  await page.evaluate(() => window.runBare());
  await page.waitForFunction(() => window.bareDone, null, { polling: 250, timeout: 60000 * rate });
  const figures = { motion: (Date.now() - t0) / 1000, ...cpuSince(cpu0, browserCpu()), main: (await mainThread(cdp)) - main0 };
  if (idle) {
    await page.waitForTimeout(1000);
    const cpu2 = browserCpu();
    await page.waitForTimeout(idle * 1000);
    figures.idleCpu = browserCpu().all - cpu2.all;
  }
  await page.close();
  return figures;
}

// bench/check_cost natively: its JSON line, or null when it is not built.
function nativeCheckCost() {
  if (!existsSync(paths.checkCost)) return null;
  return JSON.parse(execFileSync(paths.checkCost, { encoding: 'utf8' }));
}

// The same program as the page's WebAssembly, in a page of its own.
async function pageCheckCost(browser, url) {
  const page = await browser.newPage();
  const line = new Promise((resolve, reject) => {
    page.on('console', (m) => {
      if (m.text().includes('pauseNsPerCheck')) resolve(JSON.parse(m.text()));
    });
    page.on('pageerror', reject);
  });
  await page.setContent(`<!doctype html><script src="${url}"></script>`);
  const result = await Promise.race([line, page.waitForTimeout(120000).then(() => null)]);
  await page.close();
  if (!result) throw new Error(`${url} printed no figures`);
  return result;
}

const ref = await reference(['--waits', '\r\r']);
const start = ref.settled(1);
const firstStep = ref.pollFrames(1)[0];
const lastStep = ref.pollFrames(1).at(-1);
const closing = ref.settled(2);
const changes = changedRects([start, ...ref.pollFrames(1)]);

const server = await serve();
const asLinkedServer = await serve({
  replace: { '/lesson.js': readFileSync(path.join(paths.testSite, 'lesson-as-linked.js')) },
});
const noProgramServer = await serve({
  replace: { '/lesson.js': Buffer.from(replayedFrames(ref.palette, start, ref.pollFrames(1), closing)) },
});
const browser = await launch();
try {
  const telltales = {
    start: telltale(firstStep, start, ref.palette),
    motion: telltale(start, firstStep, ref.palette),
    closing: telltale(lastStep, closing, ref.palette),
  };

  // Each program in turn, four times, the best of each: the machine's load
  // changes while the benchmark runs, and a page's WebAssembly, compiled
  // afresh in each page, runs its loop at one of two speeds (seen here
  // about 1.6 x apart), the same for the whole page.
  const best = (runs, key) => Math.min(...runs.map((r) => r[key]));
  const native = [], cost = [], costAsLinked = [];
  for (let round = 0; round < 4; ++round) {
    native.push(nativeCheckCost());
    cost.push(await pageCheckCost(browser, `${server.url}test/check_cost.js`));
    costAsLinked.push(await pageCheckCost(browser, `${server.url}test/check_cost-as-linked.js`));
  }

  // The four pages in turn, `rounds` times; each figure over all rounds.
  const lessonRuns = [], asLinkedRuns = [], bareRuns = [], noProgramRuns = [];
  for (let round = 0; round < rounds; ++round) {
    lessonRuns.push(await lessonFigures(browser, server.url, telltales, { idle: round ? 0 : idleSeconds }));
    asLinkedRuns.push(await lessonFigures(browser, asLinkedServer.url, telltales));
    bareRuns.push(await bareFigures(browser, telltales, lessonRuns.at(-1).canvas, { idle: round ? 0 : idleSeconds }));
    noProgramRuns.push(await lessonFigures(browser, noProgramServer.url, telltales));
  }
  const mean = (runs) => Object.fromEntries([...new Set(runs.flatMap(Object.keys))].map((k) => {
    const have = runs.filter((r) => k in r);
    if (typeof have[0][k] !== 'number') return [k, have[0][k]];
    return [k, have.reduce((sum, r) => sum + r[k], 0) / have.length];
  }));
  const lesson = mean(lessonRuns), asLinked = mean(asLinkedRuns), bare = mean(bareRuns), noProgram = mean(noProgramRuns);
  // The picture at the two screens' sizes, scaled by a fraction, each beside
  // the bare page at the same size; the rounds above are its whole scale.
  const screens = [{ width: 1366, height: 768 }, { width: 1920, height: 1080 }];
  const scaled = [];
  for (const viewport of screens) {
    const runs = [], bares = [];
    for (let round = 0; round < rounds; ++round) {
      runs.push(await lessonFigures(browser, server.url, telltales, { viewport }));
      bares.push(await bareFigures(browser, telltales, runs.at(-1).canvas, { viewport }));
    }
    scaled.push({ viewport, lesson: mean(runs), bare: mean(bares) });
  }
  const slow = {
    lesson: await lessonFigures(browser, server.url, telltales, { rate: throttle }),
    asLinked: await lessonFigures(browser, asLinkedServer.url, telltales, { rate: throttle }),
    bare: await bareFigures(browser, telltales, lesson.canvas, { rate: throttle }),
  };

  const pct = (seconds, wall) => `${((100 * seconds) / wall).toFixed(1)} %`;
  const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(2)} x` : '(baseline 0)');
  console.log("== the event check on a fake clock, the best of each program's runs");
  const figure = (key, unit, digits) => {
    const page = best(cost, key), linked = best(costAsLinked, key);
    if (!native[0]) {
      return `page ${page.toFixed(digits)} ${unit}, as linked ${linked.toFixed(digits)} ${unit} (no native figure: ` +
        `${paths.checkCost} is not built; \`make bench\` builds it)`;
    }
    const here = best(native, key);
    return `native ${here.toFixed(digits)} ${unit}; page ${page.toFixed(digits)} ${unit} = ${ratio(page, here)} native; ` +
      `as linked ${linked.toFixed(digits)} ${unit} = ${ratio(linked, here)}`;
  };
  if (![...native, ...cost, ...costAsLinked].every((r) => !r || r.ok))
    console.log('(a lesson run of check_cost did not go as scripted: its motion figures are of something else)');
  console.log(`pause, one check: ${figure('pauseNsPerCheck', 'ns', 2)}`);
  console.log(`motion with its drawing, one run: ${figure('motionMs', 'ms', 1)}`);

  console.log(`== the web edition in headless Chromium: the mean of ${rounds} round(s) of each page`);
  console.log(`motion: Enter to closing texts ${lesson.motion.toFixed(2)} s (the lesson's 20 s; first step on the canvas after ${lesson.firstStep.toFixed(3)} s)`);
  console.log(`motion: browser processes' CPU ${lesson.cpu.toFixed(2)} s = ${pct(lesson.cpu, lesson.motion)} of one core`);
  console.log(`motion: page main thread busy ${lesson.main.toFixed(2)} s = ${pct(lesson.main, lesson.motion)}`);
  console.log(`quit prompt, ${idleSeconds} s: browser processes' CPU ${lesson.idleCpu.toFixed(2)} s = ${pct(lesson.idleCpu, idleSeconds)}; page main thread ${lesson.idleMain.toFixed(2)} s = ${pct(lesson.idleMain, idleSeconds)}`);
  console.log(`as linked: motion ${asLinked.motion.toFixed(2)} s, browser processes' CPU ${asLinked.cpu.toFixed(2)} s = ${pct(asLinked.cpu, asLinked.motion)}, main thread ${asLinked.main.toFixed(2)} s = ${pct(asLinked.main, asLinked.motion)}`);
  console.log(`bare page, same changes: ${bare.motion.toFixed(2)} s, browser processes' CPU ${bare.cpu.toFixed(2)} s = ${pct(bare.cpu, bare.motion)}, main thread ${bare.main.toFixed(2)} s = ${pct(bare.main, bare.motion)}; idle ${idleSeconds} s: ${bare.idleCpu.toFixed(2)} s = ${pct(bare.idleCpu, idleSeconds)}`);
  const share = (f, key) => f[key] / f.motion;
  console.log(`ratios, lesson / bare: main thread ${ratio(share(lesson, 'main'), share(bare, 'main'))} ` +
    `(as linked ${ratio(share(asLinked, 'main'), share(bare, 'main'))}), all processes ` +
    `${ratio(share(lesson, 'cpu'), share(bare, 'cpu'))} (as linked ${ratio(share(asLinked, 'cpu'), share(bare, 'cpu'))}), ` +
    `prompt cpu ${ratio(lesson.idleCpu, bare.idleCpu)}`);
  const each = (runs, key) => runs.map((r, i) => ratio(share(r, key), share(bareRuns[i], key))).join(', ');
  console.log(`each round, lesson / bare: main thread ${each(lessonRuns, 'main')} (as linked ${each(asLinkedRuns, 'main')}); ` +
    `all processes ${each(lessonRuns, 'cpu')} (as linked ${each(asLinkedRuns, 'cpu')})`);
  console.log(`the page with no program (the lesson's frames replayed through it): ${noProgram.motion.toFixed(2)} s, ` +
    `browser processes' CPU ${noProgram.cpu.toFixed(2)} s = ${pct(noProgram.cpu, noProgram.motion)}, main thread ` +
    `${noProgram.main.toFixed(2)} s = ${pct(noProgram.main, noProgram.motion)}`);
  console.log(`  it / bare (the page around the picture): main thread ${ratio(share(noProgram, 'main'), share(bare, 'main'))}, ` +
    `all processes ${ratio(share(noProgram, 'cpu'), share(bare, 'cpu'))}; lesson / it (the program): main thread ` +
    `${ratio(share(lesson, 'main'), share(noProgram, 'main'))}, all processes ${ratio(share(lesson, 'cpu'), share(noProgram, 'cpu'))}`);
  // Where the three differ: each thread's CPU over the motion, the mean of
  // the rounds, for the threads that took at least 10 ms in one of them.
  const byThread = (runs) => {
    const sum = {};
    for (const r of runs) for (const [t, s] of Object.entries(r.threads)) sum[t] = (sum[t] ?? 0) + s / runs.length;
    return sum;
  };
  const columns = [['lesson', byThread(lessonRuns)], ['no program', byThread(noProgramRuns)], ['bare', byThread(bareRuns)]];
  const names = [...new Set(columns.flatMap(([, t]) => Object.keys(t)))]
    .filter((t) => columns.some(([, c]) => (c[t] ?? 0) >= 0.01))
    .sort((a, b) => (columns[0][1][b] ?? 0) - (columns[0][1][a] ?? 0));
  console.log(`  CPU s by thread over the motion: ${columns.map(([n]) => n).join(' / ')}`);
  for (const t of names) console.log(`    ${t.padEnd(34)} ${columns.map(([, c]) => (c[t] ?? 0).toFixed(3)).join(' / ')}`);
  console.log('== the picture\'s scale: the lesson and the bare page at each size, the mean of each');
  const scaleOf = (f) => `${f.canvas.width} x ${f.canvas.height} canvas pixels, ${(f.canvas.width / 640).toFixed(4)} per lesson pixel`;
  const row = (name, f, b) => `${name}: ${scaleOf(f)}; lesson main thread ${pct(f.main, f.motion)}, all processes ` +
    `${pct(f.cpu, f.motion)}; bare main thread ${pct(b.main, b.motion)}, all processes ${pct(b.cpu, b.motion)}; ` +
    `lesson / bare: main thread ${ratio(share(f, 'main'), share(b, 'main'))}, all processes ${ratio(share(f, 'cpu'), share(b, 'cpu'))}`;
  console.log(row('1400 x 1000', lesson, bare));
  for (const { viewport, lesson: f, bare: b } of scaled) {
    console.log(row(`${viewport.width} x ${viewport.height}`, f, b));
    console.log(`  lesson here / at 1400 x 1000: main thread ${ratio(share(f, 'main'), share(lesson, 'main'))}, all processes ` +
      `${ratio(share(f, 'cpu'), share(lesson, 'cpu'))}`);
  }
  console.log(`== at a ${throttle}x CPU throttle`);
  const line = (name, f) => `${name} ${f.motion.toFixed(2)} s, main thread ${pct(f.main, f.motion)}`;
  console.log(`motion: ${line('lesson', slow.lesson)}; ${line('as linked', slow.asLinked)}; ${line('bare page', slow.bare)}`);
} finally {
  await browser.close();
  await server.close();
  await asLinkedServer.close();
  await noProgramServer.close();
}
