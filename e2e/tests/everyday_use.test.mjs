// What a person meets in the first hour, by mouse and keys: names sorted
// without regard to case, Enter on a clicked folder, the focus ring of a
// row, a split view whose other pane follows the disk, Ctrl+W on a tab, the
// default 800×600 window looked at in screenshots, and Ctrl+Q leaving no MCP
// endpoint file behind.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { addIndexedSource, afterPaint, captureWindow, invoke, makeFolder, pressKeys, processGone, startSession } from './harness.mjs';

const until = (browser, check, what, timeout = 15000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });
const shot = (name) => captureWindow(path.join(process.env.E2E_ARTIFACTS, name));
const endpointFile = path.join(process.env.XDG_DATA_HOME, 'com.quillmoor', 'mcp-endpoint.json');

/** The names a pane's rows show, top to bottom. */
const rowNames = (browser, pane = 'left') =>
  browser.execute(
    (p) => [...document.querySelectorAll(`[data-pane-id="${p}"] [data-testid="row-name"]`)].map((e) => e.textContent.trim()),
    pane
  );
const folderRow = (browser, name, pane = 'left') =>
  browser.$(`//*[@data-pane-id="${pane}"]//*[@data-testid="folder-row"][.//*[@data-testid="row-name"][normalize-space()="${name}"]]`);
const crumbs = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-testid="breadcrumb-segment"]')].map((e) => e.textContent.trim()).join('/'));
const fileRow = (browser, name) => browser.$(`//*[@data-testid="row-name"][normalize-space()="${name}"]`);
const tabCount = (browser) => browser.execute(() => document.querySelectorAll('[data-testid="tab"]').length);

/** The red, green and blue of one pixel of a PNG. */
function pixelAt(file, x, y) {
  const script = `import sys, gi
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf
image = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
x, y = int(sys.argv[2]), int(sys.argv[3])
data = image.get_pixels()
at = y * image.get_rowstride() + x * image.get_n_channels()
print(data[at], data[at + 1], data[at + 2])`;
  return execFileSync('/usr/bin/python3', ['-c', script, file, String(x), String(y)]).toString().trim().split(' ').map(Number);
}

async function openSource(browser, name) {
  const entry = await browser.$(`[data-testid="source-item"][data-source-name="${name}"] .name`);
  await entry.waitForDisplayed({ timeout: 10000 });
  await entry.click();
}

describe('the first hour in the window', () => {
  let browser;
  const sources = [];
  let mixed;
  let other;
  before(async () => {
    browser = await startSession();
    await afterPaint(browser);
    mixed = makeFolder('Mixed', { '__init__.py': '', 'b64.py': '', 'Encoder.py': '', 'Zeta.txt': '', 'alpha/a.txt': 'a', 'Lib/x.txt': 'x' });
    other = makeFolder('Other', { 'keep.txt': 'k' });
    sources.push(await addIndexedSource(browser, mixed, { name: 'Mixed' }), await addIndexedSource(browser, other, { name: 'Other' }));
    // The program watches the local sources it finds at its start.
    await browser.deleteSession().catch(() => {});
    browser = await startSession();
    await afterPaint(browser);
  });
  after(async () => {
    if (browser) {
      await invoke(browser, 'save_tab_session', { tabs: [] });
      await invoke(browser, 'save_pane_state', { paneState: { split_enabled: false, active_pane: 'left', divider_position: 50 } });
      await invoke(browser, 'set_mcp_server_enabled', { value: false });
      for (const source of sources) await invoke(browser, 'remove_source', { id: source.id });
    }
    await browser?.deleteSession().catch(() => {});
  });

  it('sorts names without regard to case and opens a clicked folder with Enter', async () => {
    await openSource(browser, 'Mixed');
    await until(browser, async () => (await rowNames(browser)).length === 6, 'Mixed did not list its six rows');
    assert.deepEqual(await rowNames(browser), ['__init__.py', 'alpha', 'b64.py', 'Encoder.py', 'Lib', 'Zeta.txt']);
    await afterPaint(browser);
    shot('folder-view-800x600.png');

    await (await folderRow(browser, 'alpha')).click();
    pressKeys('Return');
    await until(browser, async () => (await crumbs(browser)) === 'alpha', 'Enter did not open the clicked folder');
    await until(browser, async () => (await rowNames(browser)).includes('a.txt'), 'alpha did not list a.txt');
    await (await browser.$('[data-testid="nav-back"]')).click();
    await until(browser, async () => (await crumbs(browser)) === '', 'back did not return to the top');
  });

  it('rings a clicked row across its whole width, its name included, once a key is pressed on it', async () => {
    await (await fileRow(browser, 'b64.py')).click();
    pressKeys('space');
    await until(
      browser,
      () =>
        browser.execute(() => {
          const row = document.activeElement;
          return row?.querySelector('[data-testid="row-name"]')?.textContent.trim() === 'b64.py' && row.matches(':focus-visible');
        }),
      'the clicked row did not keep a visible focus after a key'
    );
    await afterPaint(browser);
    const at = await browser.execute(() => {
      const row = document.activeElement;
      const name = row.querySelector('.name-cell').getBoundingClientRect();
      return { x: Math.round(name.left + name.width / 2), top: Math.round(row.getBoundingClientRect().top), ring: getComputedStyle(row).boxShadow };
    });
    const ring = at.ring.match(/rgb\((\d+), (\d+), (\d+)\)/).slice(1).map(Number);
    const page = path.join(process.env.E2E_ARTIFACTS, 'focused-row-ring.png');
    await browser.saveScreenshot(page);
    // The ring's top line is one pixel high; either pixel row at the row's top edge may carry it.
    const seen = [at.top, at.top + 1].map((y) => pixelAt(page, at.x, y));
    assert.ok(
      seen.some((pixel) => pixel.every((c, i) => Math.abs(c - ring[i]) <= 40)),
      `over the name the row's top edge shows ${JSON.stringify(seen)}, not the ring's ${JSON.stringify(ring)}`
    );
  });

  it('keeps the other pane of a split view in step with the disk', async () => {
    await (await browser.$('[data-testid="split-pane-button"]')).click();
    await until(browser, async () => (await rowNames(browser, 'right')).length === 6, 'the right pane did not open at Mixed');
    // The right pane goes to Other; then the left pane is the one worked in.
    await (await folderRow(browser, 'alpha', 'right')).click();
    await openSource(browser, 'Other');
    await until(browser, async () => (await rowNames(browser, 'right')).includes('keep.txt'), 'the right pane did not show Other');
    await (await folderRow(browser, 'alpha', 'left')).click();
    await until(
      browser,
      () => browser.execute(() => document.querySelector('[data-pane-id="left"]').dataset.paneActive === 'true'),
      'the left pane did not become active'
    );

    fs.writeFileSync(path.join(other, 'arrived.txt'), 'new');
    await until(browser, async () => (await rowNames(browser, 'right')).includes('arrived.txt'), 'the inactive pane never showed the new file', 20000);
    fs.rmSync(path.join(other, 'keep.txt'));
    await until(browser, async () => !(await rowNames(browser, 'right')).includes('keep.txt'), 'the inactive pane kept a deleted file', 20000);
    await afterPaint(browser);
    shot('split-view-800x600.png');

    // Back to one pane for what follows.
    await (await browser.$('[data-testid="split-pane-button"]')).click();
    await until(browser, async () => (await browser.execute(() => document.querySelectorAll('[data-testid="tab-bar"]').length)) === 1, 'split view did not close');
  });

  it('closes the tab with Ctrl+W and leaves the window open', async () => {
    const before = await tabCount(browser);
    pressKeys('ctrl+t');
    await until(browser, async () => (await tabCount(browser)) === before + 1, 'Ctrl+T did not open a tab');
    pressKeys('ctrl+w');
    await until(browser, async () => (await tabCount(browser)) === before, 'Ctrl+W did not close the tab');
    assert.equal((await invoke(browser, 'plugin:window|is_visible')).value, true);
  });

  it('removes the MCP endpoint file when quit with Ctrl+Q', async () => {
    assert.deepEqual(await invoke(browser, 'set_mcp_server_enabled', { value: true }), { ok: true, value: null });
    await until(browser, async () => fs.existsSync(endpointFile), 'the MCP server wrote no endpoint file');
    const { pid } = JSON.parse(fs.readFileSync(endpointFile, 'utf8'));
    // The window goes while xdotool still waits for it: its complaint is the quit succeeding.
    try {
      pressKeys('ctrl+q');
    } catch (failure) {
      if (!/BadWindow/.test(String(failure.stderr ?? failure))) throw failure;
    }
    await processGone(pid);
    assert.equal(fs.existsSync(endpointFile), false, 'the endpoint file outlived the program');
    await browser.deleteSession().catch(() => {});
    browser = await startSession();
  });
});
