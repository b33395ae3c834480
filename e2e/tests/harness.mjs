// Shared set-up of the end-to-end tests: one WebDriver session on the real
// program, and helpers that talk to the page's bridge.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import { remote } from 'webdriverio';

import { describePageEnds, markPageEnds, SESSION_LOST } from './page_ends.mjs';

// The state folder (where the program logs) of the programs of each own driver, by port.
const stateHomes = new Map();

// A command the driver refuses because the page is gone gets the program's
// and the kernel's words on the web process's end added to its error, and
// they are printed once: a wait that keeps asking swallows the error itself.
function explainLostSession(mark) {
  return async (command, args, result, error) => {
    if (!error || !SESSION_LOST.test(String(error.message ?? error))) return;
    if (mark.words === undefined) {
      mark.words = null;
      // The program logs the end as it learns of it, about when the driver does.
      for (let i = 0; i < 20 && !(mark.words = describePageEnds(mark)); i++) await new Promise((done) => setTimeout(done, 100));
      if (mark.words) console.log(mark.words);
    }
    if (mark.words && typeof error.message === 'string' && !error.message.includes(mark.words)) error.message += `\n${mark.words}`;
  };
}

// `port` names a driver of the test's own (startOwnDriver); the run's driver
// otherwise. `binary` runs another copy of the program.
export async function startSession({ port = Number(process.env.E2E_DRIVER_PORT), binary = process.env.QUILLMOOR_BINARY } = {}) {
  await driverIdle(port);
  const mark = markPageEnds(stateHomes.get(port) ?? process.env.XDG_STATE_HOME);
  const browser = await remote({
    hostname: '127.0.0.1',
    port,
    path: '/',
    logLevel: 'warn',
    connectionRetryCount: 3,
    // Above the longest script time-out a course sets (240 s), so that the
    // driver's own answer comes first: a request given up here is sent again,
    // and a command of the page would run twice.
    connectionRetryTimeout: 300000,
    afterCommand: [explainLostSession(mark)],
    capabilities: {
      'wdio:enforceWebDriverClassic': true,
      'webkitgtk:browserOptions': {
        binary,
        args: ['--automation']
      }
    }
  });
  try {
    await browser.waitUntil(
      () => browser.execute(() => document.querySelector('[data-testid="app-root"]')?.dataset.ready === 'true'),
      // A start takes a few seconds here, and well over 20 on a busy machine.
      { timeout: 90000, timeoutMsg: 'the interface did not start' }
    );
  } catch (failure) {
    await browser.deleteSession().catch(() => {});
    throw failure;
  }
  return browser;
}

function processesOf(args) {
  try {
    return execFileSync('pgrep', args).toString().split(/\s+/).filter(Boolean);
  } catch {
    return []; // pgrep exits 1 when nothing matches
  }
}

// Waits until the program of the driver's last session has ended: the driver
// ends it after answering the deletion, and its late exit can end the next
// session with "invalid session id". The driver holds one session at a time,
// so a program still there after the wait belongs to no session: on a busy
// machine it would keep its window, its keyboard grab and the show-window
// hotkey on the display and take the next sessions' keys. It is ended.
async function driverIdle(port) {
  const [driver] = processesOf(['-f', `WebKitWebDriver --port=${port}$`]);
  if (driver) await endProgramsOf(driver);
}

async function endProgramsOf(driver) {
  const pause = () => new Promise((done) => setTimeout(done, 100));
  for (let i = 0; i < 200 && processesOf(['-P', driver]).length > 0; i++) await pause();
  for (const signal of ['SIGTERM', 'SIGKILL']) {
    const left = processesOf(['-P', driver]);
    if (left.length === 0) return;
    for (const pid of left) {
      try {
        process.kill(Number(pid), signal);
      } catch {
        // already gone
      }
    }
    for (let i = 0; i < 50 && processesOf(['-P', driver]).length > 0; i++) await pause();
  }
}

// Resolves once no process has `pid` (a program whose session ended), or
// rejects after a generous bound.
export async function processGone(pid) {
  for (let i = 0; i < 200; i++) {
    try {
      process.kill(pid, 0);
    } catch {
      return;
    }
    await new Promise((done) => setTimeout(done, 100));
  }
  throw new Error(`process ${pid} did not end`);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

function answers(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.end();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });
}

// A WebDriver of the test's own, whose program runs with `env` laid over the
// run's environment (a fresh catalogue, a home of its own). Its sessions
// start with startSession({ port }); stop() ends it after them.
export async function startOwnDriver(env) {
  const port = await freePort();
  // The program's own stderr (GLib's and WebKit's messages among it) is kept
  // with the run's artifacts: a program that dies says why there.
  const output = fs.openSync(path.join(process.env.E2E_ARTIFACTS, `driver-${port}.log`), 'a');
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: { ...process.env, ...env }, stdio: ['ignore', output, output] });
  fs.closeSync(output);
  stateHomes.set(port, env.XDG_STATE_HOME ?? process.env.XDG_STATE_HOME);
  const ended = new Promise((done) => driver.once('exit', done));
  for (let tries = 0; !(await answers(port)); tries++) {
    if (tries >= 100) throw new Error('the own WebDriver did not start');
    await new Promise((done) => setTimeout(done, 100));
  }
  return {
    port,
    // The program of the last session first: a driver ended before it
    // leaves it running, orphaned, its window taking the next courses' keys.
    stop: async () => {
      await endProgramsOf(String(driver.pid));
      driver.kill('SIGTERM');
      await ended;
    }
  };
}

// Invokes a command in the page; resolves { ok, value } or { ok: false, error }.
export function invoke(browser, command, args = {}) {
  return browser.execute(
    (cmd, a) =>
      window.__quillmoor.invoke(cmd, a).then(
        (value) => ({ ok: true, value }),
        (failure) => ({ ok: false, failure: String(failure) })
      ),
    command,
    args
  );
}

// Starts recording `event` in the page (once per page, however often it is
// asked); the registration has completed when this resolves.
export function record(browser, event) {
  return browser.execute((name) => {
    const recording = (window.__e2eRecording ??= new Set());
    if (recording.has(name)) return null;
    recording.add(name);
    return window.__quillmoor.listen(name, (e) => {
      (window.__e2eEvents ??= []).push({ event: e.event, payload: e.payload });
    });
  }, event);
}

export function recorded(browser, event) {
  return browser.execute((name) => (window.__e2eEvents ?? []).filter((e) => e.event === name), event);
}

export async function waitForEvent(browser, event) {
  await browser.waitUntil(async () => (await recorded(browser, event)).length > 0, {
    timeout: 5000,
    timeoutMsg: `event ${event} never reached the page`
  });
  return (await recorded(browser, event))[0];
}

// Waits until `count` recorded `event`s satisfy `matches` (run here, on each
// payload) and resolves them.
export async function waitForEvents(browser, event, matches, { count = 1, timeout = 60000 } = {}) {
  let found = [];
  await browser.waitUntil(
    async () => {
      found = (await recorded(browser, event)).filter((e) => matches(e.payload));
      return found.length >= count;
    },
    { timeout, interval: 100, timeoutMsg: `${count} × ${event} never reached the page` }
  );
  return found;
}

// A fresh folder in the run's private work folder holding `files`
// (relative path → text); resolves its absolute path.
export function makeFolder(name, files = {}) {
  const root = fs.mkdtempSync(path.join(process.env.E2E_WORK, `${name}-`));
  for (const [relative, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, relative)), { recursive: true });
    fs.writeFileSync(path.join(root, relative), text);
  }
  return root;
}

// Adds `folder` as a local source through the bridge, as the interface
// does, and resolves the stored source once its first index has reached the
// page as "indexing-complete". Later tests seed their fixtures with it.
export async function addIndexedSource(browser, folder, { name, ignorePatterns } = {}) {
  await record(browser, 'indexing-complete');
  const args = { path: folder };
  if (name !== undefined) args.name = name;
  if (ignorePatterns !== undefined) args.ignorePatterns = ignorePatterns;
  const added = await invoke(browser, 'add_local_source', args);
  if (!added.ok || added.value.type !== 'success') {
    throw new Error(`adding ${folder} failed: ${JSON.stringify(added)}`);
  }
  const { source } = added.value;
  await waitForEvents(browser, 'indexing-complete', (p) => p.sourceId === source.id);
  return source;
}

// Presses keys as a person would: real X input to the focused main window,
// so GTK's menu accelerators see them ("ctrl+shift+p").
export function pressKeys(combo) {
  execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$', 'windowfocus', '--sync', 'key', combo]);
}

// Presses a mouse button of X over the middle of an element of the page, as
// a person's mouse would.
export async function mouseButtonOver(browser, selector, button = 1) {
  const box = await browser.execute((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, viewHeight: window.innerHeight };
  }, selector);
  const inner = (await invoke(browser, 'plugin:window|inner_size')).value;
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$']).toString().trim().split('\n')[0];
  const geometry = execFileSync('xdotool', ['getwindowgeometry', '--shell', id]).toString();
  const at = Object.fromEntries(geometry.trim().split('\n').map((l) => l.split('=')));
  const x = Number(at.X) + Math.round(box.x);
  const y = Number(at.Y) + (inner.height - box.viewHeight) + Math.round(box.y);
  execFileSync('xdotool', ['mousemove', String(x), String(y), 'click', String(button)]);
}

// Presses keys without focusing anything: they go wherever X's keyboard focus
// is, as a person's keyboard types, and are what a global shortcut receives.
export function pressGlobalKeys(combo) {
  execFileSync('xdotool', ['key', combo]);
}

// Saves the whole main window, menu bar included, as it is on the X screen.
export function captureWindow(file) {
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$']).toString().trim().split('\n')[0];
  execFileSync('/usr/bin/python3', [new URL('../capture_window.py', import.meta.url).pathname, id, file]);
}

// Resolves once the page has painted the frames after its start.
export function afterPaint(browser) {
  return browser.execute(
    () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 200))))
  );
}

// A PDF of `pages` pages, each with a filled rectangle; its cross-reference
// table counted here.
export function pdfOfPages(pages, { width = 200, height = 100 } = {}) {
  const drawing = '0.2 0.4 0.8 rg 10 10 80 40 re f';
  const kids = Array.from({ length: pages }, (_, i) => `${4 + i} 0 R`).join(' ');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    `<< /Type /Pages /Kids [${kids}] /Count ${pages} >>`,
    `<< /Length ${drawing.length} >>\nstream\n${drawing}\nendstream`,
    ...Array.from({ length: pages }, () => `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Contents 3 0 R >>`)
  ];
  let pdf = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = pdf.length;
    pdf += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) pdf += `${String(at).padStart(10, '0')} 00000 n \n`;
  return pdf + `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
}

// Picks a view mode through the command palette, as the user does. While
// the page is busy a typed key can be lost; the user would see the palette
// offer something else, close it and type again.
export async function switchView(browser, entry) {
  const offered = () => browser.execute(() => document.querySelector('[data-testid="palette-item"]')?.textContent.trim() ?? null);
  for (let attempt = 1; ; attempt++) {
    pressKeys('ctrl+k');
    const input = await browser.$('[data-testid="command-palette-input"]');
    await input.waitForDisplayed({ timeout: 5000 });
    await browser.keys(entry.toLowerCase().split(''));
    const found = await browser.waitUntil(async () => (await offered()) === entry, { timeout: 5000, interval: 100 }).catch(() => false);
    if (found) break;
    const seen = { typed: await input.getValue(), first: await offered() };
    if (attempt === 3) throw new Error(`the palette did not offer ${entry}: ${JSON.stringify(seen)}`);
    console.log(`the palette offered ${JSON.stringify(seen)}; typing ${entry} again`);
    await browser.keys(['Escape']);
    await browser.waitUntil(async () => !(await input.isExisting()), { timeout: 5000, timeoutMsg: 'Escape did not close the palette' });
  }
  await browser.keys(['Enter']);
}

// The next file chooser the page opens answers `paths` (one or several; none
// is a cancel) without showing itself. Only test runs have this hook.
export function answerNextChooser(...paths) {
  fs.writeFileSync(process.env.QUILLMOOR_E2E_PICKER, paths.map((p) => `${p}\n`).join(''));
}

/** A press, a slow move and a release between two elements' points, as a hand drags. */
export async function dragPointer(browser, from, to) {
  const point = (element) =>
    browser.execute((el) => {
      const b = el.getBoundingClientRect();
      return { x: Math.round(b.left + b.width / 3), y: Math.round(b.top + b.height / 2) };
    }, element);
  const a = await point(from);
  const b = await point(to);
  const steps = Array.from({ length: 8 }, (_, i) => ({
    type: 'pointerMove',
    duration: 40,
    x: Math.round(a.x + ((b.x - a.x) * (i + 1)) / 8),
    y: Math.round(a.y + ((b.y - a.y) * (i + 1)) / 8)
  }));
  await browser.performActions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', duration: 0, x: a.x, y: a.y }, { type: 'pointerDown', button: 0 }, ...steps, { type: 'pointerUp', button: 0 }]
    }
  ]);
  await browser.releaseActions();
}

/** Right-clicks an element the way the driver allows (the events dispatched at its centre) and waits for the menu. */
export async function openContextMenuOn(browser, element) {
  await element.waitForDisplayed({ timeout: 10000 });
  await browser.execute((el) => {
    const box = el.getBoundingClientRect();
    const at = { bubbles: true, cancelable: true, clientX: box.left + box.width / 3, clientY: box.top + box.height / 2, button: 2 };
    for (const type of ['mousedown', 'mouseup', 'contextmenu']) el.dispatchEvent(new MouseEvent(type, at));
  }, element);
  await (await browser.$('[data-testid="context-menu"]')).waitForDisplayed({ timeout: 5000 });
}

export async function chooseMenuEntry(browser, label) {
  const entry = await browser.$(`//*[@data-testid="context-menu-item"][.//span[normalize-space()="${label}"]]`);
  await entry.waitForDisplayed({ timeout: 5000 });
  await entry.click();
}

// The program a driver started: our binary with `marker` in its environment
// (by default this run's private work folder; a course with its own driver
// names its own home).
export function programPid(marker = `E2E_WORK=${process.env.E2E_WORK}`) {
  const binary = fs.realpathSync(process.env.QUILLMOOR_BINARY);
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
      if (fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(marker)) return Number(entry);
    } catch {
      // a process that ended meanwhile, or one of another user
    }
  }
  throw new Error('the program under test was not found');
}

// The process ids below `pid` (its web and network processes among them).
export function descendantsOf(pid) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  const found = [];
  for (const [child] of parents) {
    for (let up = parents.get(child); up !== undefined && up > 1; up = parents.get(up)) {
      if (up === pid) {
        found.push(child);
        break;
      }
    }
  }
  return found;
}

// The ids of `pids` and of their threads (the kernel log names a faulting
// thread by its own id); a process gone adds its own id only.
export function threadIdsOf(pids) {
  const ids = new Set();
  for (const pid of pids) {
    ids.add(String(pid));
    try {
      for (const task of fs.readdirSync(`/proc/${pid}/task`)) ids.add(task);
    } catch {
      // ended meanwhile
    }
  }
  return ids;
}

// The kernel's lines about faults (segfaults, general protection faults,
// traps) of the threads `ids` since `sinceSeconds` of uptime; null where the
// kernel log cannot be read.
export function kernelFaults(ids, sinceSeconds) {
  let log;
  try {
    log = execFileSync('dmesg', [], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
  } catch {
    return null;
  }
  return log.split('\n').filter((line) => {
    const at = /^\[\s*(\d+\.\d+)\]/.exec(line);
    if (!at || Number(at[1]) < sinceSeconds) return false;
    if (!/segfault|general protection|trap/i.test(line)) return false;
    return [...line.matchAll(/\[(\d+)\]/g)].some((m) => ids.has(m[1]));
  });
}

// Seconds since the machine started, as the kernel log counts them.
export function uptimeSeconds() {
  return Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
}
