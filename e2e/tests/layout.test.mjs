// The window at its first-start size of 800×600 with Large text, as a person
// looks at it: a deep folder, the preview pane beside a tagged file, and the
// split view. Each case measures what overlapped or was cut off before and
// keeps a screenshot of the whole window.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { addIndexedSource, afterPaint, captureWindow, invoke, makeFolder, pressKeys, startSession } from './harness.mjs';

const until = (browser, check, what, timeout = 15000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });
const shot = (name) => captureWindow(path.join(process.env.E2E_ARTIFACTS, name));

const DEEP = ['Documentation and manuals', 'Installation guides', 'Debian packaging notes', 'Release checklists'];
const LONG_NAME = 'README.Debian-packaging-guide.txt';

/** The boxes of the first element of each selector, as the page lays them out. */
const boxes = (browser, selectors) =>
  browser.execute((list) => {
    const out = {};
    for (const [key, selector] of Object.entries(list)) {
      const element = document.querySelector(selector);
      const r = element?.getBoundingClientRect();
      out[key] = r ? { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, shown: r.width > 0 } : null;
    }
    return out;
  }, selectors);

/** Elements of the filter bar that reach past its right edge. */
const cutOffInFilterBar = (browser) =>
  browser.execute(() => {
    const bar = document.querySelector('[data-testid="filter-bar"]').getBoundingClientRect();
    return [...document.querySelectorAll('[data-testid="filter-bar"] button, [data-testid="filter-bar"] input')]
      .filter((e) => e.getBoundingClientRect().width > 0 && e.getBoundingClientRect().right > bar.right + 0.5)
      .map((e) => e.dataset.testid ?? e.getAttribute('aria-label') ?? e.textContent.trim());
  });

/** The tag chip of the first tagged row: hidden, shown (whole or with an ellipsis), or cut by its cell. */
const chipState = (browser) =>
  browser.execute(() => {
    const chip = document.querySelector('[data-testid="row-tag"]');
    if (!chip) return 'none';
    const cell = chip.parentElement.getBoundingClientRect();
    const c = chip.getBoundingClientRect();
    if (c.width === 0 || c.top >= cell.bottom - 0.5 || cell.width === 0) return 'hidden';
    const clipped = c.right > cell.right + 0.5 || (chip.scrollWidth > chip.clientWidth && getComputedStyle(chip).textOverflow !== 'ellipsis');
    return clipped ? 'cut' : 'shown';
  });

const folderRow = (browser, name, pane = 'left') =>
  browser.$(`//*[@data-pane-id="${pane}"]//*[@data-testid="folder-row"][.//*[@data-testid="row-name"][normalize-space()="${name}"]]`);

describe('the 800×600 window with Large text', () => {
  let browser;
  let source;
  let tagId = null;
  before(async () => {
    const files = { [`${DEEP.join('/')}/${LONG_NAME}`]: 'notes', [`${DEEP[0]}/readme.txt`]: 'top', 'doc/bash/intro.txt': 'i' };
    const root = makeFolder('Layout', files);
    browser = await startSession();
    execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$', 'windowsize', '--sync', '800', '600']);
    source = await addIndexedSource(browser, root, { name: 'Layout library' });
    const listing = await invoke(browser, 'get_folder_contents', { sourceId: source.id, folderPath: path.join(root, ...DEEP) });
    const file = listing.value.files.find((f) => f.name === LONG_NAME);
    const tag = await invoke(browser, 'create_tag', { name: 'shell-scripts' });
    tagId = tag.value.id;
    await invoke(browser, 'apply_tags', { fileIds: [file.id], tagIds: [tagId] });
    assert.deepEqual(await invoke(browser, 'set_font_size', { value: 'large' }), { ok: true, value: null });
    await afterPaint(browser);
  });
  after(async () => {
    if (browser) {
      await invoke(browser, 'set_font_size', { value: 'medium' });
      await invoke(browser, 'save_tab_session', { tabs: [] });
      await invoke(browser, 'save_pane_state', { paneState: { split_enabled: false, active_pane: 'left', divider_position: 50 } });
      if (tagId !== null) await invoke(browser, 'delete_tag', { tagId });
      if (source) await invoke(browser, 'remove_source', { id: source.id });
    }
    await browser?.deleteSession().catch(() => {});
  });

  it('keeps a deep breadcrumb, the search field and the filters inside their places', async () => {
    const entry = await browser.$(`[data-testid="source-item"][data-source-name="${source.name}"] .name`);
    await entry.waitForDisplayed({ timeout: 10000 });
    await entry.click();
    for (const folder of DEEP) {
      const row = await folderRow(browser, folder);
      await row.waitForDisplayed({ timeout: 10000 });
      // Click and Enter: the way in that does not hang on a double-click's timing.
      await row.click();
      pressKeys('Return');
      await until(
        browser,
        () => browser.execute((f) => [...document.querySelectorAll('[data-testid="breadcrumb-segment"]')].at(-1)?.title.endsWith(f), folder),
        `Enter on ${folder} did not open it`
      );
    }
    await until(
      browser,
      () => browser.execute((last) => [...document.querySelectorAll('[data-testid="breadcrumb-segment"]')].at(-1)?.title.endsWith(last), DEEP.at(-1)),
      'the breadcrumb did not reach the deepest folder'
    );
    await afterPaint(browser);
    shot('layout-deep-folder-800x600.png');

    const b = await boxes(browser, {
      crumbs: '[data-testid="breadcrumb"]',
      toolbar: '[data-testid="toolbar"]',
      search: '[data-testid="search-input"]',
      viewMode: '[data-testid="view-mode-button"]'
    });
    assert.ok(b.crumbs.right <= b.toolbar.left + 0.5, `the breadcrumb (to ${b.crumbs.right}) runs into the toolbar (from ${b.toolbar.left})`);
    const last = await browser.execute(() => {
      const crumbs = document.querySelectorAll('[data-testid="breadcrumb-segment"]');
      const element = crumbs[crumbs.length - 1];
      const text = element.querySelector('.text');
      const nav = document.querySelector('[data-testid="breadcrumb"]').getBoundingClientRect();
      const r = element.getBoundingClientRect();
      return { inside: r.right <= nav.right + 0.5 && r.width > 20, ellipsis: getComputedStyle(text).textOverflow };
    });
    assert.deepEqual(last, { inside: true, ellipsis: 'ellipsis' }, 'the last folder of the path is shown, cut with an ellipsis when long');
    if (b.search.top < b.viewMode.bottom && b.search.bottom > b.viewMode.top)
      assert.ok(b.search.right <= b.viewMode.left, `the search field (to ${b.search.right}) lies under the view button (from ${b.viewMode.left})`);
    assert.deepEqual(await cutOffInFilterBar(browser), []);
    assert.equal(await chipState(browser), 'shown', 'the tag chip is not shown whole or with an ellipsis');
    const clipped = await browser.execute(() => {
      const list = document.querySelector('[data-testid="file-list-scroll"]').getBoundingClientRect();
      return [...document.querySelectorAll('[data-testid="file-row"] .size-cell, [data-testid="file-row"] .modified-cell')]
        .filter((c) => c.getBoundingClientRect().width > 0 && (c.getBoundingClientRect().right > list.right + 0.5 || c.scrollWidth > c.clientWidth + 1))
        .map((c) => c.className);
    });
    assert.deepEqual(clipped, [], 'a column of the row is cut off');
  });

  it('gives a long name its room beside the preview pane and shows tags whole', async () => {
    await (await browser.$('[data-testid="preview-pane-button"]')).click();
    await until(browser, () => browser.execute(() => !!document.querySelector('[data-testid="preview-pane"]')), 'the preview pane did not open');
    await until(browser, () => browser.execute(() => !!document.querySelector('[data-testid="row-tag"]')), 'the tag never showed', 10000);
    await afterPaint(browser);
    shot('layout-preview-pane-800x600.png');
    const measured = await browser.execute((name) => {
      const nameSpan = [...document.querySelectorAll('[data-testid="row-name"]')].find((e) => e.textContent.trim() === name);
      const row = nameSpan.closest('.list-row');
      const width = (selector) => row.querySelector(selector).getBoundingClientRect().width;
      const nameLine = nameSpan.parentElement;
      return {
        cut: nameLine.scrollWidth > nameLine.clientWidth,
        ellipsis: getComputedStyle(nameLine).textOverflow,
        // What the row holds beside the name: when the name is cut, nothing else may stand empty.
        slack: row.getBoundingClientRect().width - width('.name-cell') - width('.tags-cell') - width('.label-cell') - width('.size-cell') - width('.modified-cell')
      };
    }, LONG_NAME);
    assert.notEqual(await chipState(browser), 'cut', 'a tag chip is cut in the middle');
    assert.equal(measured.ellipsis, 'ellipsis');
    assert.ok(!measured.cut || measured.slack < 100, `the name is cut while ${measured.slack} px of its row stand empty`);
    await (await browser.$('[data-testid="preview-pane-button"]')).click();
  });

  it('shows in split view where each pane is, with its Size column whole', async () => {
    await (await browser.$('[data-testid="split-pane-button"]')).click();
    await until(browser, () => browser.execute(() => document.querySelectorAll('[data-testid="pane-location"]').length === 2), 'the panes show no location');
    await afterPaint(browser);
    shot('layout-split-view-800x600.png');
    const panes = await browser.execute(() =>
      ['left', 'right'].map((id) => {
        const pane = document.querySelector(`[data-pane-id="${id}"]`).getBoundingClientRect();
        const inside = (e) => e && e.getBoundingClientRect().width > 0 && e.getBoundingClientRect().right <= pane.right + 0.5;
        const header = document.querySelector(`[data-pane-id="${id}"] [data-testid="sort-size"]`);
        const row = document.querySelector(`[data-pane-id="${id}"] [data-testid="file-row"] .size-cell`);
        const crumbs = [...document.querySelectorAll(`[data-pane-id="${id}"] [data-testid="breadcrumb-segment"]`)];
        return { sizeInside: inside(header) && inside(row), last: crumbs.at(-1)?.title ?? null };
      })
    );
    for (const pane of panes) {
      assert.equal(pane.sizeInside, true, 'the Size column is cut off');
      assert.ok(pane.last?.endsWith(DEEP.at(-1)), `the pane shows ${pane.last} as where it is`);
    }
    assert.deepEqual(await cutOffInFilterBar(browser), []);
    await (await browser.$('[data-testid="split-pane-button"]')).click();
  });

  it('shows the last folder of a short path whole; the ones above it give way first', async () => {
    await (await browser.$(`[data-testid="source-item"][data-source-name="${source.name}"] .name`)).click();
    for (const folder of ['doc', 'bash']) {
      const row = await folderRow(browser, folder);
      await row.waitForDisplayed({ timeout: 10000 });
      await row.click();
      pressKeys('Return');
      await until(
        browser,
        () => browser.execute((f) => [...document.querySelectorAll('[data-testid="breadcrumb-segment"]')].at(-1)?.title.endsWith(f), folder),
        `Enter on ${folder} did not open it`
      );
    }
    await afterPaint(browser);
    shot('layout-short-path-800x600.png');
    const crumbs = await browser.execute(() =>
      [...document.querySelectorAll('[data-testid="breadcrumb"] .crumb .text')].map((t) => ({ text: t.textContent, cut: t.scrollWidth > t.clientWidth }))
    );
    assert.deepEqual(crumbs.at(-1), { text: 'bash', cut: false }, `the last folder is cut: ${JSON.stringify(crumbs)}`);
  });
});
