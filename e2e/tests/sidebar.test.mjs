// The sidebar as a person uses it: adding folders through the add menu and
// the folder chooser (answered by the test), the overlap and system-drive
// dialogs, renaming and removing a source, and making, renaming, reordering
// and deleting the filtered views the overlap dialog offers.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { afterPaint, answerNextChooser, invoke, makeFolder, pressKeys, startSession } from './harness.mjs';

const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 20000) => browser.waitUntil(check, { timeout, interval: 50, timeoutMsg: what });

// Clicks the element, finding it again when the page re-rendered it between
// the find and the click (the tabs re-render at each report of a removal).
async function clickFresh(browser, selector) {
  await until(browser, async () => {
    try {
      await (await browser.$(selector)).click();
      return true;
    } catch (error) {
      if (error.name === 'stale element reference') return false;
      throw error;
    }
  }, `${selector} could not be clicked`);
}


const sourceRow = (browser, name) => browser.$(`[data-testid="source-item"][data-source-name="${name}"]`);
const scopeRow = (browser, name) => browser.$(`[data-testid="scope-item"][data-scope-name="${name}"]`);
const byText = (browser, text, scope = '') => browser.$(`${scope}//*[self::button or self::p or self::h2][normalize-space()="${text}"]`);
const sourceStatus = (browser, name) =>
  browser.execute(
    (n) => document.querySelector(`[data-testid="source-item"][data-source-name="${n}"] [data-testid="source-status"]`)?.textContent ?? null,
    name
  );
const scopeNames = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-testid="scope-item"]')].map((e) => e.dataset.scopeName));

// Other files leave their own sources and scopes in the shared catalogue: these are ours.
const under = (root, p) => p === root || p.startsWith(`${root}/`);
const ourSources = async (browser, root) => (await invoke(browser, 'list_sources')).value.filter((s) => s.type === 'local' && under(root, s.path));
const ourScopes = async (browser, root) =>
  (await invoke(browser, 'get_scopes')).value.filter((s) => (s.filters.pathPrefixes ?? []).some((p) => under(root, p)));
const listedBefore = (list, a, b) => list.indexOf(a) >= 0 && list.indexOf(a) < list.indexOf(b);

/** Opens the add menu and chooses "Add Folder" with the chooser set to answer `folder`. */
async function addFolder(browser, folder) {
  answerNextChooser(folder);
  await (await browser.$('[data-testid="add-source-button"]')).click();
  await (await browser.$('[data-testid="add-folder-option"]')).click();
}

/**
 * Opens a row's context menu at its centre. The driver's right button sticks
 * once pressed, so the menu is asked for the way a right click asks for it.
 */
async function openContextMenu(browser, element) {
  await browser.execute((row) => {
    const r = row.getBoundingClientRect();
    const at = { bubbles: true, cancelable: true, button: 2, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 };
    const target = document.elementFromPoint(at.clientX, at.clientY);
    for (const type of ['mousedown', 'mouseup', 'contextmenu']) target.dispatchEvent(new MouseEvent(type, at));
  }, element);
}

async function menuEntry(browser, menuTestId, text) {
  const entry = await browser.$(`//*[@data-testid="${menuTestId}"]//button[normalize-space()="${text}"]`);
  await entry.waitForDisplayed({ timeout: 5000 });
  await entry.click();
}

/**
 * Types over the selected text of a rename field and presses Enter, as real
 * key presses of X (the driver's own typing drops a repeated letter).
 */
async function typeName(browser, testId, name) {
  const field = await browser.$(`[data-testid="${testId}"]`);
  await field.waitForDisplayed({ timeout: 5000 });
  await until(browser, () => browser.execute((id) => document.activeElement?.dataset.testid === id, testId), 'the field never took the focus');
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', window, 'type', '--delay', '40', name]);
  pressKeys('Return');
}

/** A tree of `count` small files in folders of a hundred, with the two subfolders the test adds. */
function makeLibrary(count) {
  const root = makeFolder('sidebar');
  const library = path.join(root, 'Shelf');
  for (let i = 0; i < count; i++) {
    const dir = path.join(library, `batch-${Math.floor(i / 100)}`);
    if (i % 100 === 0) fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, `file-${i}.txt`), '');
  }
  for (const sub of ['Inner', 'Other']) {
    fs.mkdirSync(path.join(library, sub));
    fs.writeFileSync(path.join(library, sub, `${sub}.md`), sub);
  }
  return { root, library };
}

describe('the sidebar', () => {
  let browser;
  let fixture;
  before(async () => {
    fixture = makeLibrary(20000);
    browser = await startSession();
    await afterPaint(browser);
  });
  after(async () => {
    if (browser) {
      // Leave the shared catalogue as the other files expect it.
      for (const s of await ourSources(browser, fixture.root)) await invoke(browser, 'remove_source', { id: s.id });
      for (const s of await ourScopes(browser, fixture.root)) await invoke(browser, 'delete_scope', { scopeId: s.id });
      await invoke(browser, 'set_allow_system_drive_sources', { allow: false });
      await invoke(browser, 'save_tab_session', { tabs: [] });
    }
    await browser?.deleteSession().catch(() => {});
  });

  it('refuses the system drive, and asks once more when the setting allows it', async () => {
    await addFolder(browser, '/');
    const blocked = await browser.$('[data-testid="system-root-blocked"]');
    await blocked.waitForDisplayed({ timeout: 10000 });
    assert.ok(await (await byText(browser, "Can't add the system drive")).isDisplayed());
    await shot(browser, 'sidebar-system-drive-blocked.png');
    await (await byText(browser, 'Got it')).click();
    await blocked.waitForDisplayed({ reverse: true, timeout: 5000 });

    const sourcesBefore = (await invoke(browser, 'list_sources')).value.length;
    await invoke(browser, 'set_allow_system_drive_sources', { allow: true });
    await addFolder(browser, '/');
    if (sourcesBefore === 0) {
      const confirm = await browser.$('[data-testid="system-root-confirm"]');
      await confirm.waitForDisplayed({ timeout: 10000 });
      assert.ok(await (await byText(browser, 'Add the system drive anyway?')).isDisplayed());
      await shot(browser, 'sidebar-system-drive-confirm.png');
      await (await byText(browser, 'Cancel', '//*[@data-testid="system-root-confirm"]')).click();
      await confirm.waitForDisplayed({ reverse: true, timeout: 5000 });
    } else {
      // Allowed, the drive is still refused while it holds sources that other files left.
      const parent = await browser.$('[data-testid="overlap-parent-message"]');
      await parent.waitForDisplayed({ timeout: 10000 });
      await (await byText(browser, 'Got it')).click();
      await parent.waitForDisplayed({ reverse: true, timeout: 5000 });
    }
    await invoke(browser, 'set_allow_system_drive_sources', { allow: false });
    assert.equal((await invoke(browser, 'list_sources')).value.length, sourcesBefore, 'nothing was added');
  });

  it('adds a folder, shows its index run and then its file count', async () => {
    await addFolder(browser, fixture.library);
    const name = await browser.$('#source-name');
    await name.waitForDisplayed({ timeout: 10000 });
    assert.equal(await name.getValue(), 'Shelf');
    await shot(browser, 'sidebar-name-source.png');
    await until(browser, () => browser.execute(() => document.activeElement?.id === 'source-name'), 'the name field never took the focus');
    await browser.keys(['Enter']);

    let sawIndexing = false;
    let last = null;
    await until(
      browser,
      async () => {
        const status = await sourceStatus(browser, 'Shelf');
        if (status?.includes('Indexing...') && !sawIndexing) {
          sawIndexing = true;
          assert.match(status, /^ Indexing\.\.\.( \([\d,]+ files?\))?$/); // no count until the walk has found a file
          await shot(browser, 'sidebar-indexing.png');
        }
        last = status;
        return sawIndexing && /^[\d,]+ files?$/.test(status ?? '');
      },
      'the row never showed the indexed count',
      60000
    ).catch((e) => assert.fail(`${e.message}; the row read ${JSON.stringify(last)}`));
    const [source] = await ourSources(browser, fixture.root);
    // Grouped as the window's locale groups digits.
    const grouped = await browser.execute((n) => n.toLocaleString(), source.fileCount);
    assert.equal(last, `${grouped} files`);
    assert.ok(source.fileCount >= 20002, `${source.fileCount} files indexed`);
    await shot(browser, 'sidebar-indexed.png');
  });

  it('renames the source from its context menu', async () => {
    await openContextMenu(browser, await sourceRow(browser, 'Shelf'));
    await menuEntry(browser, 'source-context-menu', 'Rename');
    await typeName(browser, 'source-rename-input', 'my library');
    await (await sourceRow(browser, 'my library')).waitForExist({ timeout: 5000 }).catch(() => {});
    assert.deepEqual(
      (await ourSources(browser, fixture.root)).map((s) => s.name),
      ['my library']
    );
  });

  it('explains a folder that holds the source', async () => {
    await addFolder(browser, fixture.root);
    const message = await browser.$('[data-testid="overlap-parent-message"]');
    await message.waitForDisplayed({ timeout: 10000 });
    assert.equal(await message.getText(), 'This folder contains "my library", which is already a source.');
    await shot(browser, 'sidebar-overlap-parent.png');
    await (await byText(browser, 'Got it')).click();
    await message.waitForDisplayed({ reverse: true, timeout: 5000 });
  });

  it('offers a folder inside the source as a filtered view, which opens as that folder', async () => {
    for (const sub of ['Inner', 'Other']) {
      await addFolder(browser, path.join(fixture.library, sub));
      const message = await browser.$('[data-testid="overlap-child-message"]');
      await message.waitForDisplayed({ timeout: 10000 });
      assert.equal(await (await browser.$('#view-name')).getValue(), sub);
      if (sub === 'Inner') await shot(browser, 'sidebar-overlap-child.png');
      await (await byText(browser, 'Create Filtered View')).click();
      await (await scopeRow(browser, sub)).waitForExist({ timeout: 10000 });
    }
    assert.ok(listedBefore(await scopeNames(browser), 'Inner', 'Other'));
    const tab = await browser.execute(() => document.querySelector('[data-testid="breadcrumb"]')?.textContent ?? '');
    assert.match(tab, /Other/);
    await shot(browser, 'sidebar-bookmarks.png');
  });

  it('renames, reorders and deletes the views', async () => {
    await openContextMenu(browser, await scopeRow(browser, 'Inner'));
    await menuEntry(browser, 'scope-context-menu', 'Rename');
    await typeName(browser, 'scope-rename-input', 'inner files');
    await until(browser, async () => (await scopeNames(browser)).includes('inner files'), 'the view kept its name');

    // Drag "Other" above "inner files".
    const other = await scopeRow(browser, 'Other');
    const first = await scopeRow(browser, 'inner files');
    await browser
      .action('pointer')
      .move({ origin: other })
      .down()
      .pause(100)
      .move({ origin: other, y: -6, duration: 100 })
      .pause(100)
      .move({ origin: first, y: -8, duration: 300 })
      .pause(300)
      .up()
      .perform();
    await until(
      browser,
      async () => (await ourScopes(browser, fixture.root)).map((s) => s.name).join() === 'Other,inner files',
      'the new order was not stored'
    );
    assert.ok(listedBefore(await scopeNames(browser), 'Other', 'inner files'));
    await shot(browser, 'sidebar-reordered.png');

    await (await scopeRow(browser, 'Other')).moveTo();
    await (await browser.$('[data-testid="scope-item"][data-scope-name="Other"] [data-testid="scope-remove-button"]')).click();
    await (await browser.$('[data-testid="delete-confirm-button"]')).click();
    await until(browser, async () => !(await scopeNames(browser)).includes('Other'), 'the view stayed listed');
    assert.deepEqual(
      (await ourScopes(browser, fixture.root)).map((s) => s.name),
      ['inner files']
    );
  });

  it('removes the source and marks the tabs at it unavailable', async () => {
    await (await browser.$('[data-testid="source-item"][data-source-name="my library"] .name')).click();
    const activeTab = () => browser.execute(() => document.querySelector('[data-testid="tab"][aria-selected="true"]')?.dataset.tabId);
    const first = await activeTab();
    await (await browser.$('[data-testid="new-tab-button"]')).click();
    await until(browser, async () => (await activeTab()) !== first, 'no second tab');
    const atSource = [first, await activeTab()];

    await openContextMenu(browser, await sourceRow(browser, 'my library'));
    await menuEntry(browser, 'source-context-menu', 'Remove Folder');
    const remove = await browser.$('//*[@data-testid="remove-source-confirm"]//button[normalize-space()="Remove"]');
    await remove.waitForDisplayed({ timeout: 5000 });
    await shot(browser, 'sidebar-remove-confirm.png');
    await remove.click();
    // Asked in the page: the driver's own wait can catch the row while it is
    // being removed and fail on the stale handle.
    const rowLeft = () => browser.execute(() => !document.querySelector('[data-testid="source-item"][data-source-name="my library"]'));
    await until(browser, rowLeft, 'the removed source stayed in the sidebar', 10000);

    const unavailable = 'Source "my library" is no longer available';

    await until(browser, () => browser.execute((t) => document.body.innerText.includes(t), unavailable), 'the tab said nothing');
    for (const id of atSource) {
      await clickFresh(browser, `[data-testid="tab"][data-tab-id="${id}"]`);
      await until(browser, () => browser.execute((t) => document.body.innerText.includes(t), unavailable), 'a tab at the source said nothing');
    }
    await shot(browser, 'sidebar-source-removed.png');
  });
});
