// A desk for a pupil with a screen reader: an X screen with a window
// manager, a session bus with the accessibility bus on it, Orca as it
// starts for a new user, speech-dispatcher speaking with a voice that
// writes down what it says (screen_reader_voice.sh), and a browser, each
// desk in a folder of its own (HOME, profiles, buses, locale). Keys go in
// through the X server, as a pupil's keyboard would send them, so that
// the screen reader sees them before the page does.
import { execFile, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { engineBinaries, startXvfb } from './engine_drivers.mjs';
import { browserFlags } from './browser.mjs';
import { paths } from './paths.mjs';
import { until as poll } from './shared.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const run = promisify(execFile);
const until = (what, test, timeout) => poll(what, test, { timeout });

// What a pupil hears is compared as characters: full-width letters and
// digits as their plain forms, without spaces.
export const plain = (text) => text.normalize('NFKC').replace(/\s+/g, '');

// The voice's log: each utterance with when it began and, if it was
// spoken to its end, when it ended.
function utterances(log) {
  const out = [];
  for (const line of log.split('\n')) {
    const [kind, at, ...rest] = line.split('\t');
    const text = rest.join('\t');
    if (kind === 'begin') out.push({ text, begin: Number(at), end: null });
    else if (kind === 'end') {
      const u = out.findLast((o) => o.end === null && o.text === text);
      if (u) u.end = Number(at);
    }
  }
  return out;
}

const chromiumProfile = (dir) => [...browserFlags, '--force-renderer-accessibility', `--user-data-dir=${dir}`,
  '--disable-features=Translate,TranslateUI', '--lang=ja', '--no-default-browser-check', '--password-store=basic',
  '--window-position=0,0', '--window-size=1400,1000', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])];

// A new user's Firefox, without the pages of a first start.
const firefoxPrefs = {
  'browser.shell.checkDefaultBrowser': false,
  'browser.startup.homepage_override.mstone': 'ignore',
  'browser.aboutwelcome.enabled': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'datareporting.policy.dataSubmissionPolicyBypassNotification': true,
  'toolkit.telemetry.reportingpolicy.firstRun': false,
  'app.update.disabledForTesting': true,
  'browser.translations.enable': false,
  'extensions.autoDisableScopes': 0,
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'browser.safebrowsing.update.enabled': false,
  'extensions.getAddons.cache.enabled': false,
  'browser.region.network.url': '',
  'browser.startup.page': 0,
  'browser.newtab.preload': false,
  'browser.newtabpage.enabled': false,
};

export const browsers = {
  chromium: {
    title: / - Chromium$/,
    async command(dir, url) {
      // No offer to translate the page: a new user's Chromium makes one for a page in Japanese.
      const profile = path.join(dir, 'chromium');
      await mkdir(path.join(profile, 'Default'), { recursive: true });
      await writeFile(path.join(profile, 'Default', 'Preferences'), JSON.stringify({ translate: { enabled: false } }));
      return [paths.chromium, [...chromiumProfile(profile), url]];
    },
  },
  firefox: {
    title: /Mozilla Firefox$/,
    async command(dir, url) {
      const profile = path.join(dir, 'firefox');
      await mkdir(profile, { recursive: true });
      await writeFile(path.join(profile, 'user.js'), Object.entries(firefoxPrefs)
        .map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join(''));
      return [engineBinaries.firefox, ['--no-remote', '--new-instance', '--profile', profile,
        '--width', '1400', '--height', '1000', url]];
    },
  },
};

// Starts the desk. Its calls: open(browser, url) the page in that browser's
// window, with the focus on it; key(names) xdotool's key names, one
// press each, `delay` ms apart, and when the first went in (the voice's
// clock is Date.now()); heard() what the voice has said so far; quiet(ms)
// whether the voice has been still for ms; clipboard() the X clipboard's
// text; stop() ends it all and removes its folder.
export async function startDesk() {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'lesson-orca-'));
  const children = [];
  const home = path.join(dir, 'home');
  const runtime = path.join(dir, 'run');
  const config = path.join(home, '.config');
  const log = path.join(dir, 'voice.log');
  const locales = path.join(dir, 'locale');
  await mkdir(path.join(config, 'speech-dispatcher', 'modules'), { recursive: true });
  await mkdir(runtime, { recursive: true, mode: 0o700 });
  await mkdir(locales);

  let x = null;
  const stop = async () => {
    process.off('exit', onExit);
    for (const child of children.reverse()) {
      if (child.exitCode === null && child.signalCode === null) child.kill();
    }
    // Each one's end is waited for: a new Orca will not start while another of this user runs.
    await Promise.all(children.map((c) => (c.exitCode === null && c.signalCode === null
      ? new Promise((r) => {
        c.once('exit', r);
        setTimeout(() => c.kill('SIGKILL'), 5000).unref();
      }) : null)));
    x?.stop();
    await rm(dir, { recursive: true, force: true, maxRetries: 3 });
  };
  const onExit = () => {
    children.forEach((c) => c.kill());
    x?.stop();
  };
  process.on('exit', onExit);

  try {
    // Orca speaks its own words in Japanese where it has them.
    await run('localedef', ['--no-archive', '-i', 'ja_JP', '-f', 'UTF-8', path.join(locales, 'ja_JP.UTF-8')])
      .catch((e) => { if (!existsSync(path.join(locales, 'ja_JP.UTF-8', 'LC_CTYPE'))) throw e; });
    x = await startXvfb();
    const env = {
      PATH: process.env.PATH,
      HOME: home,
      XDG_RUNTIME_DIR: runtime,
      XDG_CONFIG_HOME: config,
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_DATA_HOME: path.join(home, '.local', 'share'),
      DISPLAY: x.display,
      LOCPATH: locales,
      LANG: 'ja_JP.UTF-8',
      LANGUAGE: 'ja',
      TMPDIR: dir,
      NO_AT_BRIDGE: '0',
      GTK_A11Y: 'atspi',
    };
    const start = (command, args, { out = 'ignore' } = {}) => {
      const child = spawn(command, args, { env, stdio: ['ignore', out, 'pipe'], detached: false });
      child.log = '';
      child.stderr.on('data', (c) => { if (child.log.length < 20000) child.log += c; });
      child.on('error', (e) => { child.log += `cannot start ${command}: ${e.message}`; });
      children.push(child);
      return child;
    };

    // The session bus.
    const bus = start('dbus-daemon', ['--session', '--nofork', '--print-address=1',
      `--address=unix:path=${path.join(runtime, 'bus')}`], { out: 'pipe' });
    env.DBUS_SESSION_BUS_ADDRESS = await new Promise((resolve, reject) => {
      let out = '';
      bus.stdout.on('data', (c) => {
        out += c;
        if (out.includes('\n')) resolve(out.split('\n')[0].trim());
      });
      bus.on('exit', (code) => reject(new Error(`dbus-daemon ended (${code}): ${bus.log}`)));
    });

    const wm = start('openbox', ['--sm-disable']);
    await until('the window manager', () => run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env })
      .then((r) => /window id/.test(r.stdout), () => false), 10000).catch((e) => {
      throw new Error(`${e.message}: ${wm.log}`);
    });

    // The accessibility bus, on for a screen reader.
    const a11y = start('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately']);
    const gdbus = (...args) => run('gdbus', ['call', '--session', '--dest', 'org.a11y.Bus', '--object-path',
      '/org/a11y/bus', ...args], { env });
    await until('the accessibility bus', () => gdbus('--method', 'org.a11y.Bus.GetAddress')
      .then((r) => r.stdout.includes('unix:'), () => false), 10000).catch((e) => {
      throw new Error(`${e.message}: ${a11y.log}`);
    });
    for (const property of ['IsEnabled', 'ScreenReaderEnabled']) {
      await gdbus('--method', 'org.freedesktop.DBus.Properties.Set', 'org.a11y.Status', property, '<true>');
    }
    start('/usr/libexec/at-spi2-registryd', []);

    // Speech: the recording voice, and no sound device.
    const sd = path.join(config, 'speech-dispatcher');
    await writeFile(path.join(home, '.libao'), 'default_driver=null\n');
    await writeFile(path.join(sd, 'speechd.conf'), [
      `LogDir "${dir}"`, 'LogLevel 3', 'AudioOutputMethod "libao"', 'DefaultModule voice',
      'DefaultLanguage "ja"', 'AddModule "voice" "sd_generic" "voice.conf"', ''].join('\n'));
    await writeFile(path.join(sd, 'modules', 'voice.conf'), [
      `GenericExecuteSynth "${path.join(here, 'screen_reader_voice.sh')} ${log} \\'$DATA\\'"`,
      'GenericLanguage "ja" "ja" "utf-8"', 'GenericLanguage "en" "en" "utf-8"',
      'AddVoice "ja" "FEMALE1" "ja"', 'AddVoice "en" "FEMALE1" "en"', 'DefaultVoice "ja"',
      // Each utterance whole, as a real voice takes it: the generic module
      // cuts a long one at a count of bytes, through a character.
      'GenericMaxChunkLength 4000', ''].join('\n'));
    await writeFile(log, '');
    const speech = start('speech-dispatcher', ['--run-single', '--timeout', '0', '--config-dir', sd]);
    await until('speech-dispatcher', () => existsSync(path.join(runtime, 'speech-dispatcher', 'speechd.sock')),
      10000).catch((e) => { throw new Error(`${e.message}: ${speech.log}`); });

    const heard = async () => utterances(await readFile(log, 'utf8'));
    // Orca as a new user starts it, in its default mode; it is ready once it has spoken.
    // Orca starts only when no other Orca of this user runs (a desk just stopped may still be ending).
    const others = () => run('pgrep', ['-u', String(process.getuid()), '-x', 'orca']).then((r) => r.stdout.trim(), () => '');
    await until('no other Orca of this user', async () => !(await others()), 30000).catch(async (e) => {
      throw new Error(`${e.message}: ${await others()}`);
    });
    // With LESSON_ORCA_DEBUG set to a file, Orca writes down there what it does and why.
    const orca = start('orca', process.env.LESSON_ORCA_DEBUG ? ['--debug-file', process.env.LESSON_ORCA_DEBUG] : []);
    await until('Orca\'s first words', async () => (await heard()).length > 0, 30000).catch((e) => {
      throw new Error(`${e.message}: ${orca.log}`);
    });

    const xdotool = (...args) => run('xdotool', args, { env });
    const desk = {
      heard,
      // Whether the voice has said nothing for `ms` and is not speaking.
      async quiet(ms) {
        const last = (await heard()).at(-1);
        return !last || (last.end !== null && Date.now() - last.end >= ms);
      },
      async key(names, { delay = 12 } = {}) {
        const at = Date.now();
        await xdotool('key', '--clearmodifiers', '--delay', String(delay), ...names);
        return at;
      },
      async clipboard() {
        return run('xclip', ['-o', '-selection', 'clipboard'], { env }).then((r) => r.stdout, () => '');
      },
      async open(name, url) {
        const [command, args] = await browsers[name].command(dir, url);
        const browser = start(command, args);
        const window = await until(`${name}'s window`, () => xdotool('search', '--onlyvisible', '--name',
          '三角形の面積').then((r) => r.stdout.trim().split('\n')[0], () => null), 60000).catch((e) => {
          throw new Error(`${e.message}: ${browser.log.slice(-2000)}`);
        });
        await xdotool('windowactivate', '--sync', window);
        return window;
      },
      stop,
    };
    return desk;
  } catch (e) {
    await stop();
    throw e;
  }
}
