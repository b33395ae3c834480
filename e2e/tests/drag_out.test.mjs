import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';

import { addIndexedSource, captureWindow, invoke, makeFolder, startSession, switchView } from './harness.mjs';

// Files dragged out of the window: the X pointer carries a row past the
// window's edge onto a small GTK window of the test's own, which takes
// "text/uri-list" as a file manager does (or refuses it).

const TARGET_AT = { x: 1040, y: 860 };
const until = (browser, check, what) => browser.waitUntil(check, { timeout: 15000, interval: 100, timeoutMsg: what });
const xdotool = (...args) => execFileSync('xdotool', args.map(String));
const pause = (ms) => new Promise((done) => setTimeout(done, ms));
let held = false;

async function startDropTarget(mode) {
  const script = new URL('../drop_target.py', import.meta.url).pathname;
  const child = spawn('/usr/bin/python3', [script, TARGET_AT.x, TARGET_AT.y, ...(mode ? [mode] : [])], {
    stdio: ['ignore', 'pipe', 'inherit']
  });
  let out = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  for (let i = 0; !out.includes('ready'); i++) {
    if (i >= 100) throw new Error('the drop target did not show its window');
    await pause(100);
  }
  await pause(300);
  return { output: () => out, stop: () => child.kill('SIGTERM') };
}

/** Where the row showing `name` is on the X screen. */
async function rowPoint(browser, name) {
  const box = await browser.execute((wanted) => {
    const row = [...document.querySelectorAll('[role="row"]')].find((r) => r.querySelector('[data-testid="row-name"]')?.textContent.trim() === wanted);
    const r = row?.getBoundingClientRect();
    return r ? { x: r.left + Math.min(r.width / 2, 100), y: r.top + r.height / 2, viewHeight: window.innerHeight } : null;
  }, name);
  assert.ok(box, `no row shows ${name}`);
  const inner = (await invoke(browser, 'plugin:window|inner_size')).value;
  // A drag leaves a 1 × 1 helper window of the same name behind: the largest one is the main window.
  const windows = xdotool('search', '--onlyvisible', '--name', '^Quillmoor$').toString().trim().split('\n');
  const at = windows
    .map((id) => Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).toString().trim().split('\n').map((l) => l.split('='))))
    .sort((a, b) => Number(b.WIDTH) - Number(a.WIDTH))[0];
  return { x: Number(at.X) + Math.round(box.x), y: Number(at.Y) + (inner.height - box.viewHeight) + Math.round(box.y) };
}

/** Presses on `from`, moves in steps onto the drop target and lets go there. */
async function dragOut(from) {
  const to = { x: TARGET_AT.x + 80, y: TARGET_AT.y + 40 };
  xdotool('mousemove', from.x, from.y);
  await pause(100);
  xdotool('mousedown', 1);
  held = true;
  for (let step = 1; step <= 30; step++) {
    const t = step / 30;
    xdotool('mousemove', Math.round(from.x + (to.x - from.x) * t), Math.round(from.y + (to.y - from.y) * t));
    await pause(40);
  }
  for (const dx of [2, -2, 0]) {
    xdotool('mousemove', to.x + dx, to.y);
    await pause(100);
  }
  xdotool('mouseup', 1);
  held = false;
}

const dragOutRecord = (browser) => browser.execute(() => window.__quillmoorOsDragOut ?? null);

describe('files dragged out of the window to another program', () => {
  let browser;
  let source;
  let root;
  let target = null;
  before(async () => {
    browser = await startSession();
    root = makeFolder('Outbox', { 'letter.txt': 'to be sent', 'second.txt': 'stays' });
    source = await addIndexedSource(browser, root, { name: 'Outbox' });
    const entry = await browser.$(`[data-testid="source-item"][data-source-name="Outbox"] .name`);
    await entry.waitForDisplayed({ timeout: 10000 });
    await entry.click();
    await switchView(browser, 'Switch to Folder View');
    await until(browser, async () => (await browser.$('[data-testid="row-name"]=letter.txt').isExisting()), 'the source did not open');
  });
  afterEach(() => {
    if (held) xdotool('mouseup', 1);
    held = false;
    target?.stop();
    target = null;
  });
  after(async () => {
    if (browser && source) {
      await invoke(browser, 'save_tab_session', { tabs: [] });
      await invoke(browser, 'remove_source', { id: source.id });
    }
    await browser?.deleteSession().catch(() => {});
  });

  it('hands the dragged file to the program it is dropped on, and the page hears "dropped"', async () => {
    target = await startDropTarget();
    await dragOut(await rowPoint(browser, 'letter.txt'));
    await until(browser, async () => target.output().includes('dropped'), 'the other program received nothing');
    const uri = target.output().match(/dropped (\S+)/)[1];
    assert.equal(decodeURIComponent(new URL(uri).pathname), path.join(root, 'letter.txt'));
    await until(browser, async () => (await dragOutRecord(browser))?.ended === 'dropped', 'the page did not hear the drop');
    const record = await dragOutRecord(browser);
    assert.deepEqual(record.paths, [path.join(root, 'letter.txt')]);
    assert.equal(record.originDir, root);
    // A copy: the file stays where it was.
    assert.ok(fs.existsSync(path.join(root, 'letter.txt')));
    captureWindow(path.join(process.env.E2E_ARTIFACTS, 'drag-out-dropped.png'));
  });

  it('reports "cancelled" when the other program refuses the drop', async () => {
    target = await startDropTarget('refuse');
    await dragOut(await rowPoint(browser, 'second.txt'));
    await until(browser, async () => target.output().includes('refused'), 'the drop never reached the other program');
    await until(browser, async () => (await dragOutRecord(browser))?.ended === 'cancelled', 'the page did not hear the refusal');
    assert.deepEqual((await dragOutRecord(browser)).paths, [path.join(root, 'second.txt')]);
  });
});
