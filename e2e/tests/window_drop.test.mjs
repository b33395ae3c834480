import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';

import { addIndexedSource, afterPaint, captureWindow, invoke, makeFolder, startSession, switchView } from './harness.mjs';

// Files dragged in from another program: a small GTK window of the test's
// own offers them as a file manager does, and the X pointer carries them
// over the Quillmoor window, as a person's mouse would.

const SOURCE_AT = { x: 1040, y: 860 };
const until = (browser, check, what) => browser.waitUntil(check, { timeout: 15000, interval: 100, timeoutMsg: what });
const xdotool = (...args) => execFileSync('xdotool', args.map(String));
const pause = (ms) => new Promise((done) => setTimeout(done, ms));
let held = false;
const release = () => {
  xdotool('mouseup', 1);
  held = false;
};

/** Starts the drag source offering `paths`; resolves it once its window is on screen. */
async function startDragSource(paths) {
  const script = new URL('../drag_source.py', import.meta.url).pathname;
  const child = spawn('/usr/bin/python3', [script, SOURCE_AT.x, SOURCE_AT.y, ...paths], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  for (let i = 0; !out.includes('ready'); i++) {
    if (i >= 100) throw new Error('the drag source did not show its window');
    await pause(100);
  }
  await pause(300);
  return { finished: () => out.includes('finished'), stop: () => child.kill('SIGTERM') };
}

/** Where the row showing `name` is on the X screen: over its name, which a preview pane beside the list never covers. */
async function rowPoint(browser, name) {
  const box = await browser.execute((wanted) => {
    const row = [...document.querySelectorAll('[role="row"]')].find((r) => r.querySelector('[data-testid="row-name"]')?.textContent.trim() === wanted);
    const r = row?.getBoundingClientRect();
    return r ? { x: r.left + Math.min(r.width / 2, 100), y: r.top + r.height / 2, viewHeight: window.innerHeight } : null;
  }, name);
  assert.ok(box, `no row shows ${name}`);
  const inner = (await invoke(browser, 'plugin:window|inner_size')).value;
  const id = xdotool('search', '--onlyvisible', '--name', '^Quillmoor$').toString().trim().split('\n')[0];
  const at = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).toString().trim().split('\n').map((l) => l.split('=')));
  return { x: Number(at.X) + Math.round(box.x), y: Number(at.Y) + (inner.height - box.viewHeight) + Math.round(box.y) };
}

/** Presses on the drag source and moves, in steps, to `to`; the button stays held. */
async function dragTo(to) {
  const from = { x: SOURCE_AT.x + 40, y: SOURCE_AT.y + 30 };
  xdotool('mousemove', from.x, from.y);
  await pause(100);
  xdotool('mousedown', 1);
  held = true;
  for (let step = 1; step <= 30; step++) {
    const t = step / 30;
    xdotool('mousemove', Math.round(from.x + (to.x - from.x) * t), Math.round(from.y + (to.y - from.y) * t));
    await pause(40);
  }
  // A few small moves over the target, so the window hears the pointer settle there.
  for (const dx of [2, -2, 0]) {
    xdotool('mousemove', to.x + dx, to.y);
    await pause(80);
  }
}


function rowState(browser, name) {
  return browser.execute((wanted) => {
    const row = [...document.querySelectorAll('[role="row"]')].find((r) => r.querySelector('[data-testid="row-name"]')?.textContent.trim() === wanted);
    return row ? { selected: row.getAttribute('aria-selected') === 'true', highlighted: row.hasAttribute('data-drop-highlight') } : null;
  }, name);
}

const overlay = (browser) =>
  browser.execute(() => {
    const shown = document.querySelector('[data-testid="external-drop-overlay"]');
    return shown ? { text: shown.textContent.trim(), blocked: shown.dataset.blocked === 'true' } : null;
  });

describe('files dropped onto the window from another program', () => {
  let browser;
  let source;
  let root;
  let dragSource = null;
  let scopeId = null;
  before(async () => {
    browser = await startSession();
    await afterPaint(browser);
    root = makeFolder('Dropzone', { 'existing.txt': 'here before', 'inbox/.keep': '' });
    source = await addIndexedSource(browser, root, { name: 'Dropzone' });
    const entry = await browser.$(`[data-testid="source-item"][data-source-name="Dropzone"] .name`);
    await entry.waitForDisplayed({ timeout: 10000 });
    await entry.click();
    // Earlier files may leave another view as the last one used.
    await switchView(browser, 'Switch to Folder View');
    await until(browser, async () => (await rowState(browser, 'inbox')) !== null, 'the source did not open');
  });
  // A failed step must not leave the button held for the next one.
  afterEach(() => {
    if (held) release();
  });
  after(async () => {
    dragSource?.stop();
    if (browser && source) {
      await invoke(browser, 'save_tab_session', { tabs: [] });
      if (scopeId !== null) await invoke(browser, 'delete_scope', { scopeId });
      await invoke(browser, 'remove_source', { id: source.id });
    }
    await browser?.deleteSession().catch(() => {});
  });

  it('copies a file dropped onto the pane into the folder it shows, and selects its row', async () => {
    const outside = makeFolder('outside', { 'dropped note.txt': 'from another program' });
    dragSource = await startDragSource([path.join(outside, 'dropped note.txt')]);
    const existing = await rowPoint(browser, 'existing.txt');
    await dragTo({ x: existing.x, y: existing.y + 120 });

    await until(browser, async () => (await overlay(browser)) !== null, 'the drop overlay did not show');
    assert.deepEqual(await overlay(browser), { text: 'Drop to copy files here', blocked: false });
    captureWindow(path.join(process.env.E2E_ARTIFACTS, 'window-drop-hover.png'));
    release();

    const copied = path.join(root, 'dropped note.txt');
    await until(browser, async () => fs.existsSync(copied), 'the file was not copied into the folder');
    assert.equal(fs.readFileSync(copied, 'utf8'), 'from another program');
    await until(browser, async () => (await rowState(browser, 'dropped note.txt'))?.selected === true, 'the new row is not shown selected');
    assert.equal(await overlay(browser), null, 'the overlay stayed after the drop');
    await afterPaint(browser);
    captureWindow(path.join(process.env.E2E_ARTIFACTS, 'window-drop-after.png'));
    dragSource.stop();
    dragSource = null;
  });

  it('drops onto a folder row into that folder, lighting the row while hovering', async () => {
    const outside = makeFolder('outside', { 'report.txt': 'for the inbox' });
    dragSource = await startDragSource([path.join(outside, 'report.txt')]);
    await dragTo(await rowPoint(browser, 'inbox'));
    await until(browser, async () => (await rowState(browser, 'inbox'))?.highlighted === true, 'the folder row under the pointer did not light up');
    captureWindow(path.join(process.env.E2E_ARTIFACTS, 'window-drop-folder-hover.png'));
    release();

    const copied = path.join(root, 'inbox', 'report.txt');
    await until(browser, async () => fs.existsSync(copied), 'the file did not land in the folder under the pointer');
    assert.equal(fs.existsSync(path.join(root, 'report.txt')), false);
    await until(browser, async () => (await overlay(browser)) === null, 'the overlay stayed after the drop');
    assert.equal((await rowState(browser, 'inbox'))?.highlighted, false);
    dragSource.stop();
    dragSource = null;
  });

  // The window now takes drags of other programs; the page's own drags go on as before.
  it('still moves a row dragged onto a folder inside the window', async () => {
    const from = await rowPoint(browser, 'existing.txt');
    const to = await rowPoint(browser, 'inbox');
    xdotool('mousemove', from.x, from.y);
    xdotool('mousedown', 1);
    held = true;
    for (let step = 1; step <= 10; step++) {
      xdotool('mousemove', from.x, Math.round(from.y + ((to.y - from.y) * step) / 10));
      await pause(40);
    }
    release();
    await until(browser, async () => fs.existsSync(path.join(root, 'inbox', 'existing.txt')), 'the row was not moved into the folder');
    assert.equal(fs.existsSync(path.join(root, 'existing.txt')), false);
    assert.equal(await overlay(browser), null);
  });

  it('refuses files dropped onto a scope with the blocked-drop dialog', async () => {
    const created = await invoke(browser, 'create_scope', { name: 'Drop scope', filters: { sourceIds: [source.id], typeFilters: [] } });
    assert.equal(created.ok, true, created.failure);
    scopeId = created.value.id;
    await browser.refresh();
    await browser.waitUntil(() => browser.execute(() => document.querySelector('[data-testid="app-root"]')?.dataset.ready === 'true'), {
      timeout: 90000,
      timeoutMsg: 'the interface did not start again'
    });
    const entry = await browser.$('[data-testid="scope-item"][data-scope-name="Drop scope"]');
    await entry.waitForDisplayed({ timeout: 10000 });
    await entry.click();
    await until(browser, async () => (await rowState(browser, 'dropped note.txt')) !== null, 'the scope shows no files');

    const outside = makeFolder('outside', { 'stray.txt': 'nowhere to go' });
    dragSource = await startDragSource([path.join(outside, 'stray.txt')]);
    const shown = await rowPoint(browser, 'dropped note.txt');
    await dragTo({ x: shown.x, y: shown.y + 120 });
    await until(browser, async () => (await overlay(browser))?.blocked === true, 'the pane did not say it takes no files');
    assert.equal((await overlay(browser)).text, 'Cannot drop files here');
    captureWindow(path.join(process.env.E2E_ARTIFACTS, 'window-drop-scope-hover.png'));
    release();

    const dialog = await browser.$('[data-testid="drop-blocked-dialog"]');
    await dialog.waitForDisplayed({ timeout: 10000 });
    captureWindow(path.join(process.env.E2E_ARTIFACTS, 'window-drop-scope-refused.png'));
    await (await browser.$('button=Got it')).click();
    await until(browser, async () => !(await dialog.isExisting()), 'the dialog did not close');
    assert.equal(fs.readdirSync(root, { recursive: true }).includes('stray.txt'), false, 'the file was copied somewhere');
    dragSource.stop();
    dragSource = null;
  });
});
