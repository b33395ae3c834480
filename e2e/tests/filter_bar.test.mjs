// The filter bar as a person uses it: a boolean name query narrows a folder,
// a query that does not parse says why, the tag filter in both modes, the
// filters saved as a scope, a folder chosen in the folder picker, and a word
// found inside a text file through content search.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { addIndexedSource, afterPaint, invoke, makeFolder, pressKeys, startSession } from './harness.mjs';
import { minerFolderRoot as buildDir, startMiner, writeMinerSettings } from './tracker_miner.mjs';

const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 20000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });
const testId = (browser, id) => browser.$(`[data-testid="${id}"]`);

/** The file names the pane lists, sorted. */
const listedFiles = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('[data-testid="file-list"] [data-testid="row-name"]')].map((e) => e.textContent.trim()).sort()
  );

async function listed(browser, names, what) {
  const want = [...names].sort();
  await until(browser, async () => JSON.stringify(await listedFiles(browser)) === JSON.stringify(want), `${what}: ${JSON.stringify(want)}`);
}

/** Real key presses of X into the focused field: the driver's own typing loses Shift. */
function typeText(text) {
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', window, 'type', '--delay', '30', text]);
}

async function typeInto(browser, id, text) {
  const field = await testId(browser, id);
  await field.waitForDisplayed({ timeout: 5000 });
  await field.click();
  await until(browser, () => browser.execute((t) => document.activeElement?.dataset.testid === t, id), `${id} never took the focus`);
  pressKeys('ctrl+a');
  pressKeys('BackSpace');
  if (text) typeText(text);
}

async function openSource(browser, name) {
  const row = await browser.$(`[data-testid="source-item"][data-source-name="${name}"]`);
  await row.waitForDisplayed({ timeout: 10000 });
  await row.click();
}

const FILES = {
  'invoice-2024.txt': 'paid',
  'invoice-draft.txt': 'unpaid',
  'report-final.txt': 'final',
  'report-draft.txt': 'draft',
  'notes.md': 'notes'
};

describe('the filter bar', () => {
  let browser;
  let folder;
  let source;
  const made = { tags: [], scopes: [] };
  before(async () => {
    folder = makeFolder('Ledger', FILES);
    browser = await startSession();
    source = await addIndexedSource(browser, folder, { name: 'Ledger' });
    await afterPaint(browser);
    await openSource(browser, 'Ledger');
    await listed(browser, Object.keys(FILES), 'the source listed its files');
  });
  after(async () => {
    if (browser) {
      for (const scopeId of made.scopes) await invoke(browser, 'delete_scope', { scopeId });
      for (const tagId of made.tags) await invoke(browser, 'delete_tag', { tagId });
      if (source) await invoke(browser, 'remove_source', { id: source.id });
      await invoke(browser, 'save_tab_session', { tabs: [] });
    }
    await browser?.deleteSession().catch(() => {});
  });

  it('narrows the folder with a boolean name query', async () => {
    await typeInto(browser, 'search-input', 'invoice NOT draft');
    await listed(browser, ['invoice-2024.txt'], 'NOT left out the draft');
    await typeInto(browser, 'search-input', '(invoice OR report) NOT draft');
    await listed(browser, ['invoice-2024.txt', 'report-final.txt'], 'OR joined both groups');
    assert.match(await (await testId(browser, 'file-count')).getText(), /^\d+ files?$/);
    await shot(browser, 'filter-bar-name-query.png');
  });

  it("shows the validator's message for a query that does not parse", async () => {
    await typeInto(browser, 'search-input', '(invoice OR');
    const indicator = await testId(browser, 'search-validity-indicator');
    await indicator.waitForDisplayed({ timeout: 5000 });
    const expected = (await invoke(browser, 'validate_search_query', { query: '(invoice OR' })).value;
    assert.notEqual(expected.state, 'valid');
    assert.equal(await indicator.getText(), expected.message);
    await shot(browser, 'filter-bar-invalid-query.png');
    await (await browser.$('button[title="Clear search"]')).click();
    await indicator.waitForDisplayed({ reverse: true, timeout: 5000 });
    await listed(browser, Object.keys(FILES), 'clearing the query listed everything again');
  });

  it('filters by tags in OR and in AND mode, and saves the filters as a scope', async () => {
    const ids = Object.fromEntries(
      (await invoke(browser, 'get_file_ids_by_paths_cmd', { paths: Object.keys(FILES).map((f) => path.join(folder, f)) })).value.map((e) => [
        path.basename(e.path),
        e.id
      ])
    );
    const alpha = (await invoke(browser, 'create_tag', { name: 'e2e-alpha' })).value;
    const beta = (await invoke(browser, 'create_tag', { name: 'e2e-beta' })).value;
    made.tags.push(alpha.id, beta.id);
    await invoke(browser, 'apply_tags', { fileIds: [ids['invoice-2024.txt'], ids['report-final.txt']], tagIds: [alpha.id] });
    await invoke(browser, 'apply_tags', { fileIds: [ids['report-final.txt'], ids['notes.md']], tagIds: [beta.id] });

    await (await testId(browser, 'tag-filter-trigger')).click();
    const panel = await testId(browser, 'tag-filter-panel');
    await panel.waitForDisplayed({ timeout: 5000 });
    await (await panel.$('button=OR')).click();
    for (const name of ['e2e-alpha', 'e2e-beta']) await (await panel.$(`//label[normalize-space()="${name}"]/input`)).click();
    await listed(browser, ['invoice-2024.txt', 'notes.md', 'report-final.txt'], 'OR listed files with either tag');
    await (await panel.$('button=AND')).click();
    await listed(browser, ['report-final.txt'], 'AND listed the file with both tags');
    await shot(browser, 'filter-bar-tags-and.png');
    pressKeys('Escape');
    await panel.waitForDisplayed({ reverse: true, timeout: 5000 });

    await (await testId(browser, 'save-scope-button')).click();
    await until(browser, () => browser.execute(() => document.activeElement?.dataset.testid === 'scope-name-input'), 'the name field never took the focus');
    typeText('Both tags');
    pressKeys('Return');
    const row = await browser.$('[data-testid="scope-item"][data-scope-name="Both tags"]');
    await row.waitForDisplayed({ timeout: 10000 });
    const saved = (await invoke(browser, 'get_scopes')).value.find((s) => s.name === 'Both tags');
    made.scopes.push(saved.id);
    assert.deepEqual(saved.filters.tagFilter, { tagIds: [alpha.id, beta.id], mode: 'and' });
    assert.deepEqual(saved.filters.sourceIds, [source.id]);
    await (await testId(browser, 'clear-filters-button')).click();
    await listed(browser, Object.keys(FILES), 'Clear all listed everything again');
  });

  it('adds a folder chosen in the folder picker as a path filter', async () => {
    fs.mkdirSync(path.join(folder, '2024'));
    fs.writeFileSync(path.join(folder, '2024', 'march.txt'), 'm');
    await invoke(browser, 'refresh_source', { id: source.id });
    await until(
      browser,
      async () => (await invoke(browser, 'get_folder_contents', { sourceId: source.id, folderPath: folder })).value?.subfolders.includes('2024'),
      'the refresh never catalogued the new folder'
    );

    await (await testId(browser, 'path-filter-button')).click();
    await (await testId(browser, 'path-browse-button')).click();
    const picker = await testId(browser, 'folder-picker');
    await picker.waitForDisplayed({ timeout: 5000 });
    const entry = await picker.$('[data-folder-name="2024"]');
    await entry.waitForDisplayed({ timeout: 5000 });
    await entry.click();
    await shot(browser, 'filter-bar-folder-picker.png');
    await (await testId(browser, 'folder-picker-select')).click();
    await picker.waitForDisplayed({ reverse: true, timeout: 5000 });
    const strip = await testId(browser, 'path-filter-strip');
    await strip.waitForDisplayed({ timeout: 5000 });
    assert.match(await strip.getText(), /Filtered to:\s*2024/);
    pressKeys('Escape');
    await (await testId(browser, 'clear-filters-button')).click();
    await strip.waitForDisplayed({ reverse: true, timeout: 5000 });
  });
});

describe('content search in the window', () => {
  let browser;
  let folder;
  let source;
  let miner;
  before(async () => {
    folder = fs.mkdtempSync(path.join(buildDir, 'e2e-content-'));
    fs.writeFileSync(path.join(folder, 'field-notes.txt'), 'Saw a quillfinch by the river.\n');
    fs.writeFileSync(path.join(folder, 'other.txt'), 'Nothing of note.\n');
    browser = await startSession();
    writeMinerSettings([folder]);
    miner = await startMiner();
    source = await addIndexedSource(browser, folder, { name: 'Field' });
    await openSource(browser, 'Field');
  });
  after(async () => {
    if (browser) {
      if (source) await invoke(browser, 'remove_source', { id: source.id });
      await invoke(browser, 'save_tab_session', { tabs: [] });
    }
    await browser?.deleteSession().catch(() => {});
    await miner?.stop();
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  it('finds a word written inside a text file and shows it as a result', async () => {
    await until(browser, async () => (await invoke(browser, 'search_health')).value?.status === 'Ready', 'the miner never answered', 60000);
    await (await testId(browser, 'content-search-toggle')).click();
    await until(browser, () => browser.execute(() => document.activeElement?.dataset.testid === 'content-search-input'), 'the content field never took the focus');
    typeText('quillfinch');
    const wanted = path.join(folder, 'field-notes.txt');
    // An answer is results, the empty state or the error the search ended with.
    const answer = () =>
      browser.execute(() => {
        const error = document.querySelector('[data-testid="search-error"]');
        if (error) return `error: ${error.textContent}`;
        return document.querySelector('[data-testid="search-result-count"], [data-testid="search-empty-state"]') ? 'answered' : '';
      });
    const found = () => browser.execute((p) => [...document.querySelectorAll('[data-testid="search-result-row"]')].some((r) => r.dataset.path === p), wanted);
    // The miner indexes the new folder in its own time: search again until it
    // has. Each search ends within its own time limit, with an answer or an error.
    let last = '';
    await browser.waitUntil(
      async () => {
        pressKeys('Return');
        await until(browser, async () => (last = await answer()) !== '', 'the search never finished', 30000);
        return found();
      },
      { timeout: 180000, interval: 1000, timeoutMsg: 'the word was never found' }
    ).catch((failure) => {
      throw new Error(`${failure.message} (the last search: ${last || 'no answer'})`);
    });
    await shot(browser, 'filter-bar-content-search.png');
    assert.match(await (await testId(browser, 'search-result-count')).getText(), /^1 result$/);
    // Where it lies and why it matched: a second line, or the name's tooltip in the compact density.
    const shown = await browser.execute(() => {
      const row = document.querySelector('[data-testid="search-result-row"]');
      return { text: row.textContent, titles: [...row.querySelectorAll('[title]')].map((e) => e.title) };
    });
    assert.match(shown.text, /field-notes\.txt/);
    assert.ok(shown.titles.some((t) => t.includes('Field · content match')), JSON.stringify(shown.titles));
    // Selected, the row's kind icon takes the row's text colour, not the muted grey that vanishes on it.
    await (await testId(browser, 'search-result-row')).click();
    const colours = await browser.execute(() => {
      const row = document.querySelector('[data-testid="search-result-row"]');
      return { selected: row.getAttribute('aria-selected'), row: getComputedStyle(row).color, icon: getComputedStyle(row.querySelector('.kind-icon')).color };
    });
    assert.deepEqual(colours, { selected: 'true', row: colours.row, icon: colours.row });
    await shot(browser, 'filter-bar-content-search-selected.png');
    await (await testId(browser, 'content-search-input')).click();
    pressKeys('Escape');
    await (await testId(browser, 'search-results')).waitForDisplayed({ reverse: true, timeout: 5000 });
  });
});
