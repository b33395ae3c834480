// A scope saved in the list view and left open in its tab comes back after
// Ctrl+Q as it was saved: its own view, its files, and nothing to update.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { addIndexedSource, afterPaint, captureWindow, invoke, makeFolder, pdfOfPages, pressKeys, processGone, programPid, startSession, switchView } from './harness.mjs';

const until = (browser, check, what, timeout = 15000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });
const shot = (name) => captureWindow(path.join(process.env.E2E_ARTIFACTS, name));
const testId = (browser, id) => browser.$(`[data-testid="${id}"]`);

const rowNames = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-testid="file-list"] [data-testid="row-name"]')].map((e) => e.textContent.trim()).sort());
const tabLabels = (browser) => browser.execute(() => [...document.querySelectorAll('[data-testid="tab"]')].map((t) => t.textContent.trim()));

/** Real key presses of X into the focused field: the driver's own typing loses Shift. */
function typeText(text) {
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', window, 'type', '--delay', '30', text]);
}

const PDFS = ['desk-a.pdf', 'desk-b.pdf', 'doc-a.pdf', 'doc-b.pdf'];

describe('a saved scope across a restart', () => {
  let browser;
  const sources = [];
  let scopeId = null;
  before(async () => {
    const pdf = pdfOfPages(1);
    const folders = {
      Desktop: makeFolder('Desktop', { 'desk-a.pdf': pdf, 'desk-b.pdf': pdf, 'note.txt': 'n' }),
      Documents: makeFolder('Documents', { 'doc-a.pdf': pdf, 'Old/doc-b.pdf': pdf }),
      Music: makeFolder('Music', { 'song.txt': 's' })
    };
    browser = await startSession();
    await afterPaint(browser);
    for (const [name, folder] of Object.entries(folders)) sources.push(await addIndexedSource(browser, folder, { name }));
  });
  after(async () => {
    if (browser) {
      if (scopeId !== null) await invoke(browser, 'delete_scope', { scopeId });
      await invoke(browser, 'save_tab_session', { tabs: [] });
      for (const source of sources) await invoke(browser, 'remove_source', { id: source.id });
    }
    await browser?.deleteSession().catch(() => {});
  });

  it('shows the scope in its own view after Ctrl+Q, and offers no update', async () => {
    await (await browser.$('[data-testid="source-item"][data-source-name="Desktop"] .name')).click();
    await (await testId(browser, 'source-filter-button')).click();
    const panel = await testId(browser, 'source-filter-panel');
    await panel.waitForDisplayed({ timeout: 5000 });
    // Every source ticked: the one the tab shows is not ticked for it.
    for (const name of ['Desktop', 'Documents', 'Music']) {
      const box = await panel.$(`//label[.//span[normalize-space()="${name}"]]/input`);
      if (!(await box.isSelected())) await box.click();
      await until(browser, () => box.isSelected(), `${name} was not ticked`);
    }
    pressKeys('Escape');
    const type = await browser.$('[data-testid="type-filter"] input');
    await type.click();
    typeText('pdf');
    pressKeys('Return');
    await switchView(browser, 'Switch to List View');
    await until(browser, async () => (await rowNames(browser)).join() === PDFS.join(), `the list view did not show the four PDFs: ${await rowNames(browser)}`);

    await (await testId(browser, 'save-scope-button')).click();
    await until(browser, () => browser.execute(() => document.activeElement?.dataset.testid === 'scope-name-input'), 'the name field never took the focus');
    typeText('All PDFs');
    pressKeys('Return');
    const row = await browser.$('[data-testid="scope-item"][data-scope-name="All PDFs"]');
    await row.waitForDisplayed({ timeout: 10000 });
    const saved = (await invoke(browser, 'get_scopes')).value.find((s) => s.name === 'All PDFs');
    scopeId = saved.id;
    assert.equal(saved.view, 'flat');
    await row.click();
    await until(browser, async () => (await tabLabels(browser)).join() === 'All PDFs', 'the scope did not open in the tab');
    await until(browser, async () => (await rowNames(browser)).join() === PDFS.join(), 'the scope did not list the four PDFs');
    assert.equal(await (await testId(browser, 'update-scope-button')).isExisting(), false);

    // The tabs are written half a second after they change; Ctrl+Q does not wait for that.
    await until(
      browser,
      async () => (await invoke(browser, 'load_tab_session')).value.some((t) => t.location_type === 'scope' && t.location_id === scopeId),
      'the session never stored the scope tab'
    );
    const pid = programPid();
    // The window goes while xdotool still waits for it: its complaint is the quit succeeding.
    try {
      pressKeys('ctrl+q');
    } catch (failure) {
      if (!/BadWindow/.test(String(failure.stderr ?? failure))) throw failure;
    }
    await processGone(pid);
    await browser.deleteSession().catch(() => {});
    browser = await startSession();
    await afterPaint(browser);

    await until(browser, async () => (await tabLabels(browser)).join() === 'All PDFs', `the scope's tab did not come back: ${await tabLabels(browser)}`);
    await until(browser, async () => (await rowNames(browser)).join() === PDFS.join(), `the tab did not list the PDFs: ${await rowNames(browser)}`);
    assert.equal(await browser.execute(() => document.querySelector('[data-testid="file-list"]')?.dataset.mode), 'flat');
    await afterPaint(browser);
    shot('scope-after-restart.png');
    assert.equal(await (await testId(browser, 'update-scope-button')).isExisting(), false, 'the restored tab counts as a change to its scope');
  });
});
