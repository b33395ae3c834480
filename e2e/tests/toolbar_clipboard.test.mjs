// The toolbar's clipboard group as a person meets it: Ctrl+C on a row brings
// the paste button, which reads what it will do and pastes into the folder
// the window shows; the disk then holds the copy. A row's own Paste Here
// pastes beside that row.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { addIndexedSource, afterPaint, chooseMenuEntry, invoke, makeFolder, openContextMenuOn, pressKeys, startSession } from './harness.mjs';

const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 15000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });

const rowNames = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('[data-testid="file-list-scroll"] [data-testid="row-name"]')].map((e) => e.textContent.trim())
  );
const row = (browser, name) => browser.$(`//*[@role="row"][.//*[@data-testid="row-name"][normalize-space()="${name}"]]`);

async function waitForRow(browser, name) {
  await until(browser, async () => (await rowNames(browser)).includes(name), `no row "${name}"`);
  return row(browser, name);
}

/** Double-clicks a folder until the pane shows its inside: a refresh may draw the row anew between the clicks. */
async function enterFolder(browser, name) {
  await waitForRow(browser, name);
  await until(
    browser,
    async () => {
      if (!(await rowNames(browser)).includes(name)) return true;
      const folder = await row(browser, name);
      if (await folder.isExisting()) await folder.doubleClick().catch(() => {});
      // Long enough for a loaded machine to list the folder, so a slow entry is not entered twice.
      return browser.waitUntil(async () => !(await rowNames(browser)).includes(name), { timeout: 5000, interval: 100 }).catch(() => false);
    },
    `did not enter ${name}`
  );
}

describe('the toolbar clipboard group', () => {
  let browser;
  let folder;
  let source;
  before(async () => {
    browser = await startSession();
    await afterPaint(browser);
    // A backslash is a name character here: "back\\slash.txt" lies beside "back", not inside it.
    folder = makeFolder('Clip', { 'report.txt': 'quarterly', 'archive/old.txt': 'old', 'back\\slash.txt': 'b', 'back/keep.txt': 'k' });
    source = await addIndexedSource(browser, folder, { name: 'Clip' });
    // A start with the source in place lists it in the sidebar.
    await browser.deleteSession().catch(() => {});
    browser = await startSession();
    await afterPaint(browser);
    const entry = await browser.$('[data-testid="source-item"][data-source-name="Clip"] .name');
    await entry.waitForDisplayed({ timeout: 10000 });
    await entry.click();
  });
  after(async () => {
    if (browser && source) {
      await invoke(browser, 'save_tab_session', { tabs: [] });
      await invoke(browser, 'remove_source', { id: source.id });
    }
    await browser?.deleteSession().catch(() => {});
  });

  it('shows paste after Ctrl+C on a row, and pastes into the shown folder', async () => {
    const paste = await browser.$('[data-testid="paste-button"]');
    await (await waitForRow(browser, 'report.txt')).click();
    assert.equal(await paste.isExisting(), false, 'nothing to paste yet');
    pressKeys('ctrl+c');
    await paste.waitForDisplayed({ timeout: 10000 });
    assert.equal(await paste.getAttribute('title'), 'Paste 1 item here');

    await enterFolder(browser, 'archive');
    await until(browser, async () => (await browser.$('[data-testid="toolbar-count"]').getText()) === '1 on clipboard', 'the count never showed the clipboard');
    await shot(browser, 'toolbar-paste-ready.png');
    await paste.click();
    await waitForRow(browser, 'report.txt');
    assert.equal(fs.readFileSync(path.join(folder, 'archive', 'report.txt'), 'utf8'), 'quarterly');
    assert.equal(fs.readFileSync(path.join(folder, 'report.txt'), 'utf8'), 'quarterly', 'a copy leaves the original');
    await shot(browser, 'toolbar-pasted.png');
  });

  it("pastes from a row's menu into the folder that holds the row, a backslash in its name included", async () => {
    await (await waitForRow(browser, 'old.txt')).click();
    pressKeys('ctrl+c');
    await (await browser.$('[data-testid="nav-back"]')).click();
    await openContextMenuOn(browser, await waitForRow(browser, 'back\\slash.txt'));
    await chooseMenuEntry(browser, 'Paste Here');
    await waitForRow(browser, 'old.txt');
    assert.equal(fs.readFileSync(path.join(folder, 'old.txt'), 'utf8'), 'old');
    assert.equal(fs.existsSync(path.join(folder, 'back', 'old.txt')), false, 'the copy went into the folder "back"');
  });
});
