// File operations as a person performs them in the real window: copy and
// paste onto a taken name (keep both), a move dragged between two panes, a
// new folder, a delete that asks first and lands in the (temporary) Trash, a
// batch rename undone from its toast, a tag and a colour label on a row, and
// a zip opened and unpacked. After each the disk says what the window says.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { addIndexedSource, afterPaint, chooseMenuEntry, dragPointer, invoke, makeFolder, openContextMenuOn, pressKeys, startSession } from './harness.mjs';

const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 15000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });

/** The names the rows of a pane (or the only pane) show. */
const rowNames = (browser, pane = null) =>
  browser.execute((p) => {
    const scope = p ? document.querySelector(`[data-pane-id="${p}"]`) : document;
    return [...(scope?.querySelectorAll('[data-testid="file-list-scroll"] [data-testid="row-name"]') ?? [])].map((e) => e.textContent.trim());
  }, pane);

const rowXPath = (name, pane) =>
  `${pane ? `//*[@data-pane-id="${pane}"]` : ''}//*[@role="row"][.//*[@data-testid="row-name"][normalize-space()="${name}"]]`;
const row = (browser, name, pane = null) => browser.$(rowXPath(name, pane));

async function waitForRow(browser, name, pane = null) {
  await until(browser, async () => (await rowNames(browser, pane)).includes(name), `no row "${name}"${pane ? ` in the ${pane} pane` : ''}`);
  return row(browser, name, pane);
}

/** Right-clicks a row once it is listed. */
async function openMenu(browser, name) {
  await openContextMenuOn(browser, await waitForRow(browser, name));
}

async function button(browser, text) {
  const element = await browser.$(`//button[normalize-space()="${text}"]`);
  await element.waitForDisplayed({ timeout: 10000 });
  return element;
}

async function toast(browser, text) {
  await until(browser, async () => (await browser.execute(() => document.body.innerText)).includes(text), `no toast "${text}"`);
}

/** Double-clicks a folder until the pane shows its inside: a refresh may draw the row anew between the two clicks. */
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

async function openSource(browser, name) {
  const entry = await browser.$(`[data-testid="source-item"][data-source-name="${name}"] .name`);
  await entry.waitForDisplayed({ timeout: 10000 });
  await entry.click();
  await until(browser, async () => (await rowNames(browser)).length > 0, `${name} listed nothing`);
}

function makeZip(folder) {
  execFileSync('/usr/bin/python3', [
    '-c',
    `import zipfile\nwith zipfile.ZipFile("${folder}/bundle.zip", "w") as z:\n  z.writestr("one.txt", "1")\n  z.writestr("sub/two.txt", "22")`
  ]);
}

describe('file operations in the window', () => {
  let browser;
  let folder;
  let source;
  before(async () => {
    browser = await startSession();
    await afterPaint(browser);
    folder = makeFolder('Ops', {
      'in/a.txt': 'new a',
      'out/a.txt': 'old a',
      'move-me.txt': 'travels',
      'dest/keep.txt': 'k',
      'trash-me.txt': 'bye',
      'rename/one.txt': '1',
      'rename/two.txt': '2',
      'tag-me.txt': 't'
    });
    makeZip(folder);
    source = await addIndexedSource(browser, folder, { name: 'Ops' });
    // A start with the source in place lists it in the sidebar.
    await browser.deleteSession().catch(() => {});
    browser = await startSession();
    await afterPaint(browser);
    await openSource(browser, 'Ops');
  });
  after(async () => {
    if (browser && source) {
      await invoke(browser, 'save_tab_session', { tabs: [] });
      await invoke(browser, 'remove_source', { id: source.id });
      // The label and the tag made here go too, so later courses find the catalogue's own.
      const labels = await invoke(browser, 'get_color_labels');
      for (const label of labels.value ?? []) if (label.name === 'Hot') await invoke(browser, 'delete_color_label', { labelId: label.id });
      const tags = await invoke(browser, 'get_tags');
      for (const tag of tags.value ?? []) if (tag.name === 'urgent') await invoke(browser, 'delete_tag', { tagId: tag.id });
    }
    await browser?.deleteSession().catch(() => {});
  });

  it('copies a file into a folder that has one of that name, keeping both', async () => {
    await enterFolder(browser, 'in');
    await (await waitForRow(browser, 'a.txt')).click();
    pressKeys('ctrl+c');
    await toast(browser, 'Copied 1 file');
    await (await browser.$('[data-testid="nav-back"]')).click();
    await enterFolder(browser, 'out');
    await (await waitForRow(browser, 'a.txt')).click();
    pressKeys('ctrl+v');
    await (await browser.$('[data-testid="conflict-dialog"]')).waitForDisplayed({ timeout: 10000 });
    await shot(browser, 'operations-conflict.png');
    await (await button(browser, 'Keep Both')).click();
    await waitForRow(browser, 'a (2).txt');
    assert.equal(fs.readFileSync(path.join(folder, 'out', 'a (2).txt'), 'utf8'), 'new a');
    assert.equal(fs.readFileSync(path.join(folder, 'out', 'a.txt'), 'utf8'), 'old a');
    await (await browser.$('[data-testid="nav-back"]')).click();
    await waitForRow(browser, 'move-me.txt');
  });

  it('makes a new folder', async () => {
    await (await waitForRow(browser, 'move-me.txt')).click();
    pressKeys('ctrl+shift+n');
    const input = await browser.$('[data-testid="new-folder-input"]');
    await input.waitForDisplayed({ timeout: 5000 });
    await browser.pause(150);
    await browser.keys(['Backspace']);
    await browser.keys('Reports'.split(''));
    await shot(browser, 'operations-new-folder.png');
    await browser.keys(['Enter']);
    await waitForRow(browser, 'Reports');
    assert.ok(fs.statSync(path.join(folder, 'Reports')).isDirectory());
  });

  it('deletes a file after the confirmation, into the Trash', async () => {
    await openMenu(browser, 'trash-me.txt');
    await chooseMenuEntry(browser, 'Delete');
    const dialog = await browser.$('[data-testid="delete-confirm-dialog"]');
    await dialog.waitForDisplayed({ timeout: 5000 });
    assert.match(await dialog.getText(), /Delete "trash-me\.txt"\?/);
    await (await browser.$('[data-testid="delete-confirm-button"]')).click();
    await until(browser, async () => !(await rowNames(browser)).includes('trash-me.txt'), 'the row stayed');
    assert.equal(fs.existsSync(path.join(folder, 'trash-me.txt')), false);
    assert.equal(fs.readFileSync(path.join(process.env.XDG_DATA_HOME, 'Trash', 'files', 'trash-me.txt'), 'utf8'), 'bye');
  });

  it('tags a file and gives it a colour label; the row shows both', async () => {
    await openMenu(browser, 'tag-me.txt');
    await chooseMenuEntry(browser, 'Tags...');
    const search = await browser.$('[data-testid="tag-picker-search"]');
    await search.waitForDisplayed({ timeout: 5000 });
    await browser.keys('urgent'.split(''));
    await (await browser.$('[data-testid="tag-picker-create"]')).waitForDisplayed({ timeout: 5000 });
    await browser.keys(['ArrowUp', 'Enter']);
    await until(browser, async () => (await browser.$$('[data-testid="tag-picker-row"][data-state="checked"]')).length === 1, 'the new tag was not applied');
    await browser.keys(['Escape']);
    // A new label made from the menu goes onto the file at once.
    await openMenu(browser, 'tag-me.txt');
    await (await browser.$('[data-testid="color-label-new"]')).click();
    const name = await browser.$('input[placeholder="Label name"]');
    await name.waitForDisplayed({ timeout: 5000 });
    await name.click();
    await browser.keys('Hot'.split(''));
    await browser.keys(['Enter']);
    // The row's tag and label cells, which may lie right of the narrow window's edge.
    const marks = () =>
      browser.execute((xpath) => {
        const found = document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
        const text = (id) => found?.querySelector(`[data-testid="${id}"]`)?.textContent.trim() ?? null;
        return { tag: text('row-tag'), label: text('row-label') };
      }, rowXPath('tag-me.txt'));
    let shown = {};
    await until(browser, async () => (shown = await marks()).tag !== null && shown.label !== null, 'the row shows no tag or label', 40000).catch((failure) => {
      throw new Error(`${failure.message}: ${JSON.stringify(shown)}`);
    });
    assert.deepEqual(await marks(), { tag: 'urgent', label: 'Hot' });
    await afterPaint(browser);
    await shot(browser, 'operations-tag-and-label.png');
  });

  it('batch renames two files, then undoes it from the toast', async () => {
    await enterFolder(browser, 'rename');
    await (await waitForRow(browser, 'one.txt')).click();
    pressKeys('ctrl+a');
    await openMenu(browser, 'one.txt');
    await chooseMenuEntry(browser, 'Batch Rename (2)...');
    const dialog = await browser.$('[data-testid="batch-rename-dialog"]');
    await dialog.waitForDisplayed({ timeout: 5000 });
    const find = await dialog.$('input[placeholder="Search text..."]');
    await find.click();
    await browser.keys(['o', 'n', 'e']);
    const replace = await dialog.$('input[placeholder="Replacement..."]');
    await replace.click();
    await browser.keys(['f', 'i', 'r', 's', 't']);
    const preview = () => browser.execute(() => [...document.querySelectorAll('[data-testid="rename-preview-row"]')].map((r) => r.innerText.replace(/\s+/g, ' ').trim()));
    await until(browser, async () => (await preview()).some((text) => text.endsWith('first.txt')), 'the preview did not follow');
    // Each title stands over its column of names.
    const columns = await browser.execute(() => {
      const left = (selector) => Math.round(document.querySelector(selector).getBoundingClientRect().left);
      return {
        original: left('[data-testid="rename-head-original"]') - left('[data-testid="rename-preview-row"] .old'),
        newName: left('[data-testid="rename-head-new"]') - left('[data-testid="rename-preview-row"] .new')
      };
    });
    assert.deepEqual(columns, { original: 0, newName: 0 });
    await shot(browser, 'operations-batch-rename.png');
    await (await browser.$('[data-testid="rename-confirm"]')).click();
    await waitForRow(browser, 'first.txt');
    assert.ok(fs.existsSync(path.join(folder, 'rename', 'first.txt')));
    await toast(browser, 'Renamed 1 file');
    await (await button(browser, 'Undo')).click();
    await waitForRow(browser, 'one.txt');
    assert.deepEqual(fs.readdirSync(path.join(folder, 'rename')).sort(), ['one.txt', 'two.txt']);
    await (await browser.$('[data-testid="nav-back"]')).click();
    await waitForRow(browser, 'bundle.zip');
  });

  it('opens a zip and extracts it all', async () => {
    await openMenu(browser, 'bundle.zip');
    await chooseMenuEntry(browser, 'View Contents...');
    const dialog = await browser.$('[data-testid="archive-contents-dialog"]');
    await dialog.waitForDisplayed({ timeout: 5000 });
    await until(browser, async () => (await browser.$$('[data-testid="archive-member"]')).length === 2, 'the members did not show');
    assert.match(await dialog.getText(), /• 2 files/);
    await shot(browser, 'operations-archive.png');
    await (await browser.$('[data-testid="archive-extract-all"]')).click();
    await toast(browser, 'Extracted 2 files to');
    await until(browser, async () => !(await dialog.isDisplayed()), 'the dialog stayed open');
    assert.equal(fs.readFileSync(path.join(folder, 'bundle', 'sub', 'two.txt'), 'utf8'), '22');
    await waitForRow(browser, 'bundle');
  });

  it('moves a file by dragging it onto a folder of the other pane', async () => {
    await (await waitForRow(browser, 'move-me.txt')).click();
    pressKeys('ctrl+shift+s');
    await waitForRow(browser, 'dest', 'right');
    const from = await waitForRow(browser, 'move-me.txt', 'left');
    const to = await row(browser, 'dest', 'right');
    // The toasts of the earlier steps lie over the rows of a narrow window: wait until they are gone.
    await until(browser, async () => (await browser.$$('[data-testid="toast"]')).length === 0, 'the toasts stayed', 20000);
    await dragPointer(browser, from, to);
    await toast(browser, 'Moved 1 file');
    await until(browser, () => fs.existsSync(path.join(folder, 'dest', 'move-me.txt')), 'the file did not reach dest on disk');
    assert.equal(fs.existsSync(path.join(folder, 'move-me.txt')), false);
    await until(browser, async () => !(await rowNames(browser, 'left')).includes('move-me.txt'), 'the left pane still lists the file');
    await shot(browser, 'operations-drag-between-panes.png');
    pressKeys('ctrl+shift+s');
  });
});
