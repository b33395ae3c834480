import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';

import {
  addIndexedSource,
  afterPaint,
  captureWindow,
  chooseMenuEntry,
  invoke,
  makeFolder,
  openContextMenuOn,
  pressGlobalKeys,
  pressKeys,
  record,
  startSession,
  waitForEvent
} from './harness.mjs';

// The programs of this run: our binary with this run's private work folder
// in its environment.
function programsOfThisRun() {
  const binary = fs.realpathSync(process.env.QUILLMOOR_BINARY);
  const marker = `E2E_WORK=${process.env.E2E_WORK}`;
  return fs.readdirSync('/proc').filter((entry) => {
    if (!/^\d+$/.test(entry)) return false;
    try {
      return fs.readlinkSync(`/proc/${entry}/exe`) === binary && fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(marker);
    } catch {
      return false; // a process that ended meanwhile, or one of another user
    }
  });
}

// Starts the program as a launcher does (no arguments); resolves its exit
// code, or null when it still runs after `timeout` (it is then ended).
function launchAgain(timeout = 40000) {
  return new Promise((resolve) => {
    const child = spawn(process.env.QUILLMOOR_BINARY, [], { env: process.env, stdio: 'ignore' });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      resolve(null);
    }, timeout);
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

// How many pixels of the rectangle differ between two PNGs of the window.
function pixelsDiffering(a, b, { x, y, width, height }) {
  const script = `
import sys, gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
a, b = (GdkPixbuf.Pixbuf.new_from_file(f) for f in sys.argv[1:3])
x, y, w, h = map(int, sys.argv[3:7])
pa, pb = a.get_pixels(), b.get_pixels()
n = a.get_n_channels()
print(sum(1 for j in range(y, y + h) for i in range(x, x + w)
          if pa[j * a.get_rowstride() + i * n:j * a.get_rowstride() + i * n + 3]
          != pb[j * b.get_rowstride() + i * n:j * b.get_rowstride() + i * n + 3]))
`;
  return Number(execFileSync('/usr/bin/python3', ['-c', script, a, b, x, y, width, height].map(String)).toString());
}

describe('the window "main"', () => {
  let browser;
  let bundleSource = null;
  before(async () => {
    browser = await startSession();
  });
  after(async () => {
    // Later files share this home: leave it without sources, as a first start has it.
    if (browser && bundleSource) await invoke(browser, 'remove_source', { id: bundleSource.id });
    await browser?.deleteSession().catch(() => {});
  });

  it('opens titled Quillmoor at 800 x 600 on first start', async () => {
    assert.equal(await browser.getTitle(), 'Quillmoor');
    assert.deepEqual(await invoke(browser, 'plugin:window|title'), { ok: true, value: 'Quillmoor' });
    assert.deepEqual(await invoke(browser, 'plugin:window|inner_size'), {
      ok: true,
      value: { width: 800, height: 600 }
    });
    await afterPaint(browser);
    captureWindow(path.join(process.env.E2E_ARTIFACTS, 'window.png'));
    await browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, 'web-view.png'));
  });

  it('answers commands and their failures', async () => {
    assert.deepEqual(await invoke(browser, 'share_available'), { ok: true, value: false });
    assert.deepEqual(await invoke(browser, 'no_such_command'), {
      ok: false,
      failure: 'Command no_such_command not found'
    });
    assert.deepEqual(await invoke(browser, 'plugin:window|no_such_command'), {
      ok: false,
      failure: 'Command plugin:window|no_such_command not found'
    });
    // Release notes and update checks compare against this version.
    assert.deepEqual(await invoke(browser, 'plugin:app|version'), { ok: true, value: '1.8.2' });
  });

  it('refuses plugin commands outside the capability', async () => {
    for (const command of ['plugin:window|set_title', 'plugin:shell|execute', 'plugin:log|log']) {
      assert.deepEqual(await invoke(browser, command, { title: 'x', program: 'vistrel' }), {
        ok: false,
        failure: `Command ${command} not allowed by ACL`
      });
    }
    assert.deepEqual(await invoke(browser, 'plugin:opener|open_url', { url: 'file:///etc/passwd' }), {
      ok: false,
      failure: 'Not allowed to open url file:///etc/passwd'
    });
  });

  it('reveals an item only inside a real folder', async () => {
    const note = path.join(process.env.E2E_WORK, 'reveal', 'note.txt');
    fs.mkdirSync(path.dirname(note), { recursive: true });
    fs.writeFileSync(note, 'x');
    const item = path.join(note, 'anything');
    assert.deepEqual(await invoke(browser, 'plugin:opener|reveal_item_in_dir', { path: item }), {
      ok: false,
      failure: `Failed to reveal ${item}: ${note} is not a folder`
    });
  });

  it('delivers an event emitted natively to the page', async () => {
    await record(browser, 'e2e-ping');
    assert.equal((await invoke(browser, 'plugin:event|emit', { event: 'e2e-ping', payload: { n: 1 } })).ok, true);
    const event = await waitForEvent(browser, 'e2e-ping');
    assert.deepEqual(event.payload, { n: 1 });
  });

  it('sends a menu item to the page as its event', async () => {
    await record(browser, 'toggle-preview-pane');
    pressKeys('ctrl+shift+p');
    const event = await waitForEvent(browser, 'toggle-preview-pane');
    assert.equal(event.payload, null);
  });

  // Without a compositor the area a closed menu leaves is the web view's to
  // paint again; it stayed blank until the pointer moved over the page.
  it('paints the page again where a closed menu was, the pointer still on the menu bar', async () => {
    const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$']).toString().trim().split('\n')[0];
    const at = Object.fromEntries(execFileSync('xdotool', ['getwindowgeometry', '--shell', id]).toString().trim().split('\n').map((l) => l.split('=')));
    const file = (name) => path.join(process.env.E2E_ARTIFACTS, name);
    execFileSync('xdotool', ['mousemove', String(Number(at.X) + 40), String(Number(at.Y) + 10)]);
    await afterPaint(browser);
    captureWindow(file('window-menu-before.png'));
    execFileSync('xdotool', ['click', '1']);
    await browser.pause(600);
    captureWindow(file('window-menu-open.png'));
    const under = { x: 0, y: 30, width: 200, height: 80 };
    assert.ok(pixelsDiffering(file('window-menu-before.png'), file('window-menu-open.png'), under) > 1000, 'the menu did not open');
    execFileSync('xdotool', ['key', 'Escape']);
    await browser.pause(800);
    captureWindow(file('window-menu-closed.png'));
    assert.equal(pixelsDiffering(file('window-menu-before.png'), file('window-menu-closed.png'), under), 0);
  });

  it('leaves Ctrl+H to the file list: the window stays and hidden files toggle', async () => {
    const shown = async () => (await invoke(browser, 'get_show_hidden')).value;
    const before = await shown();
    for (const wanted of [!before, before]) {
      pressKeys('ctrl+h');
      await browser.waitUntil(async () => (await shown()) === wanted, {
        timeout: 5000,
        timeoutMsg: 'Ctrl+H did not toggle hidden files'
      });
      assert.equal((await invoke(browser, 'plugin:window|is_visible')).value, true, 'Ctrl+H hid the window');
    }
  });

  it('refuses navigation away from the interface', async () => {
    await browser.execute(() => {
      window.location.href = 'http://127.0.0.1:9/elsewhere';
    });
    await browser.pause(1000);
    const here = await browser.execute(() => window.location.href);
    assert.match(here, /^quillmoor:\/\/localhost\//);
    assert.deepEqual(await invoke(browser, 'share_available'), { ok: true, value: false });
  });

  it('hides on Close Window (Shift+Ctrl+W) and keeps running', async () => {
    await record(browser, 'quillmoor://close-requested');
    pressKeys('ctrl+shift+w');
    await waitForEvent(browser, 'quillmoor://close-requested');
    await browser.waitUntil(async () => (await invoke(browser, 'plugin:window|is_visible')).value === false, {
      timeout: 5000,
      timeoutMsg: 'the window did not hide'
    });
    assert.deepEqual(await invoke(browser, 'share_available'), { ok: true, value: false });
  });

  it('comes back with the show-window hotkey', async () => {
    // The window went while xdotool still held Shift for Shift+Ctrl+W; a hand lets go of it.
    execFileSync('xdotool', ['keyup', 'shift', 'ctrl', 'w']);
    pressGlobalKeys('ctrl+super+space');
    await browser.waitUntil(async () => (await invoke(browser, 'plugin:window|is_visible')).value === true, {
      timeout: 5000,
      timeoutMsg: 'the hotkey did not show the window'
    });
  });

  it('is shown again by a second launch, which then ends and leaves one program', async () => {
    const before = programsOfThisRun();
    assert.equal(before.length, 1, `programs of this run: ${before}`);
    pressKeys('ctrl+shift+w');
    await browser.waitUntil(async () => (await invoke(browser, 'plugin:window|is_visible')).value === false, {
      timeout: 5000,
      timeoutMsg: 'the window did not hide'
    });
    execFileSync('xdotool', ['keyup', 'shift', 'ctrl', 'w']);

    assert.equal(await launchAgain(), 0, 'the second launch did not hand over and end');
    await browser.waitUntil(async () => (await invoke(browser, 'plugin:window|is_visible')).value === true, {
      timeout: 5000,
      timeoutMsg: 'the second launch did not show the window'
    });
    assert.deepEqual(programsOfThisRun(), before);
    assert.deepEqual(await invoke(browser, 'share_available'), { ok: true, value: false });
  });

  it('names an app bundle as this desktop does, not as the Finder', async () => {
    const folder = makeFolder('bundles', { 'Tool.app/Contents/Info.plist': '<plist/>', 'notes.txt': 'x' });
    bundleSource = await addIndexedSource(browser, folder, { name: 'Bundles' });
    const entry = await browser.$('[data-testid="source-item"][data-source-name="Bundles"] .name');
    await entry.waitForDisplayed({ timeout: 10000 });
    await entry.click();
    const bundleRow = await browser.$('//*[@role="row"][.//*[@data-testid="row-name"][normalize-space()="Tool.app"]]');
    await bundleRow.waitForDisplayed({ timeout: 10000 });
    await openContextMenuOn(browser, bundleRow);
    const labels = await browser.execute(() =>
      [...document.querySelectorAll('[data-testid="context-menu-item"]')].map((e) => e.textContent.trim())
    );
    assert.ok(labels.some((l) => l.startsWith('Show Bundle Contents')), labels.join(', '));
    assert.ok(!labels.some((l) => /package/i.test(l)), labels.join(', '));
    await chooseMenuEntry(browser, 'Show Bundle Contents');
    const notice = await browser.$('[data-testid="bundle-notice"]');
    await notice.waitForDisplayed({ timeout: 10000 });
    assert.match(await notice.getText(), /^App bundle contents — read-only\./);
    await afterPaint(browser);
    await browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, 'bundle-contents.png'));
  });
});
