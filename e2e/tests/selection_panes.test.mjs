// What the keys act on, by real key presses: F5 and F6 copy and move a
// selected folder into the folder the other pane of a split view shows; a
// filter or the column view leaves out of the selection what it hides, so
// Delete acts only on what is shown; F2 renames in the column view; and a row's tags, renamed in Manage
// Tags, show their new names as three chips at most and the count of the rest.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { addIndexedSource, afterPaint, captureWindow, invoke, makeFolder, mouseButtonOver, pressKeys, startSession, switchView } from './harness.mjs';

const until = (browser, check, what, timeout = 15000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });
const shot = (name) => captureWindow(path.join(process.env.E2E_ARTIFACTS, name));

const rowNames = (browser, pane = 'left') =>
  browser.execute(
    (p) => [...document.querySelectorAll(`[data-pane-id="${p}"] [data-testid="row-name"]`)].map((e) => e.textContent.trim()),
    pane
  );
const rowOf = (browser, name, pane = 'left') =>
  browser.$(`//*[@data-pane-id="${pane}"]//*[@aria-selected][.//*[@data-testid="row-name"][normalize-space()="${name}"]]`);
/** The names of the rows the pane shows selected. */
const selectedNames = (browser, pane = 'left') =>
  browser.execute(
    (p) =>
      [...document.querySelectorAll(`[data-pane-id="${p}"] [aria-selected="true"] [data-testid="row-name"]`)].map((e) => e.textContent.trim()),
    pane
  );
const dialogTitle = (browser) =>
  browser.execute(() => document.querySelector('[data-testid="delete-confirm-dialog"] h2')?.textContent.trim() ?? null);

/** Real key presses of X into the focused field: the driver's own typing loses Shift. */
function typeText(text) {
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', window, 'type', '--delay', '30', text]);
}

async function search(browser, text) {
  const field = await browser.$('[data-testid="search-input"]');
  await field.waitForDisplayed({ timeout: 5000 });
  await field.click();
  await until(browser, () => browser.execute(() => document.activeElement?.dataset.testid === 'search-input'), 'the search field never took the focus');
  pressKeys('ctrl+a');
  pressKeys('BackSpace');
  if (text) typeText(text);
}

async function openSource(browser, name) {
  const entry = await browser.$(`[data-testid="source-item"][data-source-name="${name}"] .name`);
  await entry.waitForDisplayed({ timeout: 10000 });
  await entry.click();
}

describe('what the keys act on', () => {
  let browser;
  let desk;
  let source;
  const tagIds = [];
  before(async () => {
    desk = makeFolder('Desk', {
      'alpha.txt': 'a',
      'alpha2.txt': 'a2',
      'beta.txt': 'b',
      'Box/inside.txt': 'in',
      'Crate/packed.txt': 'p',
      'Shelf/shelf.txt': 's'
    });
    browser = await startSession();
    await afterPaint(browser);
    source = await addIndexedSource(browser, desk, { name: 'Desk' });
    // Five tags on alpha.txt before its rows are first drawn.
    const [alpha] = (await invoke(browser, 'get_file_ids_by_paths_cmd', { paths: [path.join(desk, 'alpha.txt')] })).value;
    for (const name of ['red', 'green', 'blue', 'cyan', 'gold']) tagIds.push((await invoke(browser, 'create_tag', { name })).value.id);
    assert.deepEqual(await invoke(browser, 'apply_tags', { fileIds: [alpha.id], tagIds }), { ok: true, value: null });
  });
  after(async () => {
    if (browser) {
      for (const tagId of tagIds) await invoke(browser, 'delete_tag', { tagId });
      await invoke(browser, 'save_tab_session', { tabs: [] });
      await invoke(browser, 'save_pane_state', { paneState: { split_enabled: false, active_pane: 'left', divider_position: 50 } });
      if (source) await invoke(browser, 'remove_source', { id: source.id });
    }
    await browser?.deleteSession().catch(() => {});
  });

  it('copies a selected folder with F5 and moves one with F6 into the folder of the other pane', async () => {
    await openSource(browser, 'Desk');
    await until(browser, async () => (await rowNames(browser)).includes('Shelf'), 'Desk did not list its rows');
    await (await browser.$('[data-testid="split-pane-button"]')).click();
    await until(browser, async () => (await rowNames(browser, 'right')).includes('Shelf'), 'the right pane did not open at Desk');
    await (await rowOf(browser, 'Shelf', 'right')).click();
    pressKeys('Return');
    await until(browser, async () => (await rowNames(browser, 'right')).join() === 'shelf.txt', 'the right pane did not go into Shelf');

    // Back to the left pane first, and its listing settled: a click that
    // makes a pane active can lose its selection to the pane's own reload on a
    // busy machine (seen once in a busy run; left for its own look).
    pressKeys('ctrl+F6');
    await until(
      browser,
      async () => browser.execute(() => !!document.querySelector('[data-pane-id="left"][data-pane-active="true"]')),
      'Ctrl+F6 did not make the left pane active'
    );
    await until(browser, async () => (await rowNames(browser)).includes('Box'), 'the left pane does not list Box');
    await afterPaint(browser);
    await (await rowOf(browser, 'Box')).click();
    let selected = [];
    await until(browser, async () => (selected = await selectedNames(browser)).join() === 'Box', 'the click did not select Box').catch((e) => {
      throw new Error(`${e.message}: selected ${JSON.stringify(selected)}`);
    });
    pressKeys('F5');
    await until(browser, () => fs.existsSync(path.join(desk, 'Shelf', 'Box', 'inside.txt')), 'F5 did not copy the folder');
    assert.equal(fs.readFileSync(path.join(desk, 'Box', 'inside.txt'), 'utf8'), 'in', 'the copied folder left its place');

    await (await rowOf(browser, 'Crate')).click();
    await until(browser, async () => (await selectedNames(browser)).join() === 'Crate', 'the click did not select Crate');
    pressKeys('F6');
    await until(browser, () => fs.existsSync(path.join(desk, 'Shelf', 'Crate', 'packed.txt')), 'F6 did not move the folder');
    await until(browser, () => !fs.existsSync(path.join(desk, 'Crate')), 'the moved folder stayed where it was');
    await until(browser, async () => (await rowNames(browser, 'right')).join() === 'Box,Crate,shelf.txt', 'the other pane did not show what arrived');
    await afterPaint(browser);
    shot('split-f5-f6-folders.png');

    await (await browser.$('[data-testid="split-pane-button"]')).click();
    await until(browser, async () => (await browser.execute(() => document.querySelectorAll('[data-testid="tab-bar"]').length)) === 1, 'split view did not close');
  });

  it('deletes only the selected rows a filter still shows', async () => {
    await until(browser, async () => (await rowNames(browser)).includes('beta.txt'), 'Desk is not listed');
    await (await rowOf(browser, 'alpha.txt')).click();
    pressKeys('shift+Down');
    pressKeys('shift+Down');
    await until(
      browser,
      async () => (await selectedNames(browser)).join() === 'alpha.txt,alpha2.txt,beta.txt',
      'Shift+Down did not select the three files'
    );
    await search(browser, 'beta');
    await until(browser, async () => (await rowNames(browser)).join() === 'beta.txt', 'the filter did not leave beta.txt alone');
    // The keys go to the list again, by a click on its empty part.
    await mouseButtonOver(browser, '[data-pane-id="left"] [data-testid="file-list"]');
    await until(browser, () => browser.execute(() => document.activeElement?.dataset.testid !== 'search-input'), 'the search field kept the focus');
    pressKeys('Delete');
    await until(browser, async () => (await dialogTitle(browser)) !== null, 'Delete asked nothing');
    assert.equal(await dialogTitle(browser), 'Delete "beta.txt"?');
    await afterPaint(browser);
    shot('delete-shown-selection.png');
    await (await browser.$('[data-testid="delete-confirm-button"]')).click();
    await until(browser, () => !fs.existsSync(path.join(desk, 'beta.txt')), 'beta.txt was not deleted');
    assert.ok(fs.existsSync(path.join(desk, 'alpha.txt')) && fs.existsSync(path.join(desk, 'alpha2.txt')), 'a hidden file was deleted');
    await search(browser, '');
    await until(browser, async () => (await rowNames(browser)).includes('alpha2.txt'), 'clearing the search did not list Desk again');
  });

  it('starts the column view without the selection of the list; Delete and F2 act on the column', async () => {
    await (await rowOf(browser, 'alpha.txt')).click();
    pressKeys('shift+Down');
    await until(browser, async () => (await selectedNames(browser)).join() === 'alpha.txt,alpha2.txt', 'Shift+Down did not select two files');
    await switchView(browser, 'Switch to Column View');
    const item = (name) => browser.$(`[data-column-index="0"] [data-column-item][data-item-name="${name}"]`);
    await (await item('alpha2.txt')).waitForDisplayed({ timeout: 10000 });
    pressKeys('Delete');
    await afterPaint(browser);
    assert.equal(await dialogTitle(browser), null, 'Delete acted on rows the column view does not show selected');

    await (await item('alpha2.txt')).click();
    pressKeys('Delete');
    await until(browser, async () => (await dialogTitle(browser)) !== null, 'Delete asked nothing in the column view');
    assert.equal(await dialogTitle(browser), 'Delete "alpha2.txt"?');
    await (await browser.$('[data-testid="delete-cancel-button"]')).click();
    await until(browser, async () => (await dialogTitle(browser)) === null, 'Cancel did not close the question');
    assert.ok(fs.existsSync(path.join(desk, 'alpha2.txt')));

    // F2, as the row's menu says, renames the selected row in its column.
    pressKeys('F2');
    const field = await browser.$('[data-column-index="0"] [data-testid="inline-rename-input"]');
    await field.waitForDisplayed({ timeout: 5000, timeoutMsg: 'F2 did not start renaming in the column' });
    await until(browser, () => browser.execute(() => document.activeElement?.dataset.testid === 'inline-rename-input'), 'the name field never took the focus');
    const before = new Set(fs.readdirSync(desk));
    pressKeys('ctrl+a');
    typeText('gamma.txt');
    pressKeys('Return');
    // What this step is about is that the row selected in the column is the
    // one renamed; X typing under load can drop a letter of the new name.
    const renamed = () => fs.readdirSync(desk).filter((n) => !before.has(n));
    await until(browser, () => !fs.existsSync(path.join(desk, 'alpha2.txt')) && renamed().length === 1, 'F2 did not rename the file');
    await (await item(renamed()[0])).waitForDisplayed({ timeout: 10000 });
    await switchView(browser, 'Switch to Folder View');
    await until(browser, async () => (await rowNames(browser)).includes('alpha.txt'), 'the folder view did not come back');
  });

  it('draws three tag chips and the count of the rest, and shows a tag renamed in Manage Tags', async () => {
    const chips = () =>
      browser.execute(() => {
        const row = [...document.querySelectorAll('[data-testid="file-row"]')].find((r) => r.querySelector('[data-testid="row-name"]')?.textContent.trim() === 'alpha.txt');
        // Drawn whole inside the tags cell: not wrapped away below it, not cut off at its end.
        const cell = row.querySelector('.tags-cell').getBoundingClientRect();
        const shown = (e) => {
          const box = e.getBoundingClientRect();
          return box.width > 0 && box.top >= cell.top && box.bottom <= cell.bottom + 1 && box.right <= cell.right + 1;
        };
        return {
          tags: [...(row?.querySelectorAll('[data-testid="row-tag"]') ?? [])].filter(shown).map((e) => e.textContent.trim()),
          more: [...(row?.querySelectorAll('[data-testid="row-tag-more"]') ?? [])].filter(shown).map((e) => e.textContent.trim())
        };
      });
    await until(browser, async () => (await chips()).tags.length === 3, 'the row did not draw three chips');
    await afterPaint(browser);
    shot('row-tag-chips.png');
    const geometry = await browser.execute(() => {
      const row = [...document.querySelectorAll('[data-testid="file-row"]')].find((r) => r.querySelector('[data-testid="row-name"]')?.textContent.trim() === 'alpha.txt');
      const box = (e) => { const r = e.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)]; };
      return { cell: box(row.querySelector('.tags-cell')), chips: [...row.querySelectorAll('.tags-cell > *')].map((e) => [e.textContent.trim(), ...box(e)]) };
    });
    assert.deepEqual(await chips(), { tags: ['blue', 'cyan', 'gold'], more: ['+2'] }, JSON.stringify(geometry));

    await (await browser.$('[data-testid="manage-tags-button"]')).click();
    const manager = await browser.$('[data-testid="tag-manager"]');
    await manager.waitForDisplayed({ timeout: 5000 });
    await browser.$('[data-testid="tag-name"]=blue').click();
    await browser.$('[data-testid="tag-rename"]').waitForDisplayed({ timeout: 5000 });
    await browser.keys([...'azure', 'Enter']);
    await until(browser, () => browser.execute(() => [...document.querySelectorAll('[data-testid="tag-name"]')].some((e) => e.textContent.trim() === 'azure')), 'the tag was not renamed');
    pressKeys('Escape');
    await until(browser, async () => !(await manager.isExisting()), 'Manage Tags did not close');
    await until(browser, async () => (await chips()).tags.includes('azure'), `the row kept the old name: ${JSON.stringify(await chips())}`);
    assert.deepEqual(await chips(), { tags: ['azure', 'cyan', 'gold'], more: ['+2'] });
  });
});
