// The window's web process killed outright, as the kernel's out-of-memory
// killer or a crashing renderer ends it: the program loads its page again,
// back on the tab and folder the user had, and the page answers real keys.
// A page that keeps ending is left for a Reload button.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  addIndexedSource,
  captureWindow,
  makeFolder,
  pressKeys,
  programPid,
  startOwnDriver,
  startSession,
} from './harness.mjs';

// The program runs in a home of its own: the driver's session ends with the
// web process, so nothing could tidy the run's shared home afterwards.
const home = makeFolder('reload-home');
const homeEnv = {
  XDG_CONFIG_HOME: path.join(home, 'config'),
  XDG_DATA_HOME: path.join(home, 'data'),
  XDG_STATE_HOME: path.join(home, 'state'),
  XDG_CACHE_HOME: path.join(home, 'cache')
};
const log = path.join(homeEnv.XDG_STATE_HOME, 'com.quillmoor', 'quillmoor.log');
const catalogue = path.join(homeEnv.XDG_DATA_HOME, 'com.quillmoor', 'quillmoor.db');

function statOf(pid) {
  const [, name, rest] = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').match(/^\d+ \((.*)\) (.*)$/s);
  const [state, ppid] = rest.split(' ');
  return { name, state, ppid: Number(ppid) };
}

// The saved tab session, as the page last wrote it.
function savedTabs() {
  const rows = execFileSync('sqlite3', ['-readonly', '-json', catalogue, 'SELECT location_id, navigation_path, is_active FROM tabs ORDER BY position'])
    .toString()
    .trim();
  return rows ? JSON.parse(rows) : [];
}

// The live web processes the program started (the kernel names them "WebKitWebProces").
function webProcessesOf(parent) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const { name, state, ppid } = statOf(Number(entry));
      if (name === 'WebKitWebProces' && ppid === parent && state !== 'Z') found.push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

const pause = (ms) => new Promise((done) => setTimeout(done, ms));

async function until(what, check, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check().catch(() => false);
    if (value) return value;
    if (Date.now() > end) throw new Error(typeof what === 'function' ? what() : what);
    await pause(200);
  }
}

function logText() {
  return fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '';
}

const tabCount = (browser) => browser.execute(() => document.querySelectorAll('[data-testid="tab"]').length);
const crumbs = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-testid="breadcrumb-segment"]')].map((e) => e.textContent.trim()).join('/'));

// The web processes killed so far: on a busy machine a killed one can still
// be listed for a while before it becomes a zombie.
const killed = new Set();

// The program's live web process that was not killed already.
const pageProcess = (program) =>
  until('the program has no web process', async () => webProcessesOf(program).find((pid) => !killed.has(pid)));

// Kills the page's web process and waits for the program to start the next one.
async function killPage(program) {
  const victim = await pageProcess(program);
  killed.add(victim);
  process.kill(victim, 'SIGKILL');
  await until(`no web process came after ${victim} was killed`, async () => webProcessesOf(program).some((pid) => !killed.has(pid)));
  return victim;
}

// Ctrl+T through X until the page's saved session holds one tab more: the
// driver's session ended with the old page, so the catalogue is where the
// reloaded page is seen answering. A press that comes before the page listens
// is lost, as a person's would be, and pressed again.
async function openTabWithKeys(tabsBefore) {
  for (let attempt = 0; attempt < 10; attempt++) {
    pressKeys('ctrl+t');
    const opened = await until('', async () => savedTabs().length > tabsBefore, 4000).catch(() => false);
    if (opened) return savedTabs();
  }
  throw new Error(`Ctrl+T opened no tab in the reloaded page: ${JSON.stringify(savedTabs())}`);
}

describe('a web process killed under the window', () => {
  let driver;
  let browser;
  let program;
  let source;
  before(async () => {
    driver = await startOwnDriver(homeEnv);
    browser = await startSession({ port: driver.port });
    program = programPid(`XDG_STATE_HOME=${homeEnv.XDG_STATE_HOME}`);
    const root = makeFolder('Reloaded', { 'top.txt': 't', 'inner/deep.txt': 'd' });
    source = await addIndexedSource(browser, root, { name: 'Reloaded' });
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  it('is replaced by a reloaded page on the same tab and folder that answers real keys', async () => {
    const entry = await browser.$('[data-testid="source-item"][data-source-name="Reloaded"] .name');
    await entry.waitForDisplayed({ timeout: 10000 });
    await entry.click();
    const inner = await browser.$('//*[@data-testid="folder-row"][.//*[@data-testid="row-name"][normalize-space()="inner"]]');
    await inner.waitForDisplayed({ timeout: 10000 });
    await inner.click();
    pressKeys('Return');
    await until('the folder inner did not open', async () => (await crumbs(browser)) === 'inner');
    // The tab session is written half a second after it changes.
    const inInner = (tab) => tab.location_id === source.id && JSON.parse(tab.navigation_path ?? '[]').at(-1)?.name === 'inner';
    await until(() => `the tab session was never saved: ${JSON.stringify(savedTabs())}`, async () => savedTabs().some((t) => t.is_active && inInner(t)));
    const tabsBefore = await tabCount(browser);
    assert.equal(savedTabs().length, tabsBefore);

    const victim = await killPage(program);
    // The driver ends the session with the page it drove.
    browser = null;
    await until('the program did not say why the page went', async () =>
      /the page's web process ended \(it crashed or was killed\): loading the page again/.test(logText())
    );
    assert.equal(webProcessesOf(program).includes(victim), false);

    const tabs = await openTabWithKeys(tabsBefore);
    captureWindow(path.join(process.env.E2E_ARTIFACTS, 'page-reloaded.png'));
    assert.equal(tabs.length, tabsBefore + 1, JSON.stringify(tabs));
    // The reloaded page restored the session: the tab in inner is still there beside the new one.
    assert.ok(tabs.some(inInner), JSON.stringify(tabs));
  });

  it('shows a Reload button instead once the page has ended three times within a minute', async () => {
    // The test before's end may count among the three; on a busy machine it
    // may lie more than a minute back, so the page is killed until the window
    // gives up, three times at most.
    let tabsBefore = savedTabs().length;
    const ends = () => logText().split('\n').filter((l) => /web process ended/.test(l)).join('\n');
    const gaveUp = () => /showing a Reload button instead/.test(logText());
    for (let kills = 0; kills < 3 && !gaveUp(); kills++) {
      const victim = await pageProcess(program);
      killed.add(victim);
      process.kill(victim, 'SIGKILL');
      await until(
        () => `the window neither reloaded nor gave up:\n${ends()}`,
        async () => gaveUp() || webProcessesOf(program).some((pid) => !killed.has(pid))
      );
      // The next end is of a page that loaded and answers, as a crashing
      // page's would be; a process killed while the page is still being
      // loaded into it is another case.
      if (!gaveUp()) tabsBefore = (await openTabWithKeys(tabsBefore)).length;
    }
    await until(() => `the window did not give up reloading:\n${ends()}`, async () => gaveUp());
    // No page is loaded behind the message: the next web process only comes with the button.
    await pause(1000);
    assert.deepEqual(webProcessesOf(program).filter((pid) => !killed.has(pid)), []);
    captureWindow(path.join(process.env.E2E_ARTIFACTS, 'page-stopped.png'));

    // The button holds the keyboard focus; Return presses it, as a person would.
    pressKeys('Return');
    await until('the Reload button brought no page', async () => webProcessesOf(program).some((pid) => !killed.has(pid)));
    const tabs = await openTabWithKeys(tabsBefore);
    assert.equal(tabs.length, tabsBefore + 1, JSON.stringify(tabs));
    await until('the program did not log the reload asked for', async () => /reloading the page on request/.test(logText()));
  });
});
