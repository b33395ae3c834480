// The file views as a person uses them: a folder listing where Docs and docs
// are two folders, a flat list of 50,000 files scrolled to its end with
// every row in view filled, and a file created on disk showing up in the
// pane of its watched source.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { addIndexedSource, afterPaint, invoke, pressKeys, startSession, switchView } from './harness.mjs';

const BIG = 50000;
const bigName = (i) => `file-${String(i).padStart(5, '0')}.txt`;

const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 15000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });

/** The names the rows of the pane show, top to bottom, as drawn. */
const rowNames = (browser, kind = '') =>
  browser.execute(
    (k) => [...document.querySelectorAll(`[data-testid="${k || 'file-list-scroll'}"] [data-testid="row-name"]`)].map((e) => e.textContent.trim()),
    kind
  );

const folderRow = (browser, name) => browser.$(`//*[@data-testid="folder-row"][.//*[@data-testid="row-name"][normalize-space()="${name}"]]`);

function makeFolder(name, files) {
  const root = path.join(process.env.E2E_WORK, name);
  for (const [relative, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, relative)), { recursive: true });
    fs.writeFileSync(path.join(root, relative), text);
  }
  return root;
}

function makeBigFolder() {
  const root = path.join(process.env.E2E_WORK, 'Many');
  fs.mkdirSync(root, { recursive: true });
  for (let i = 0; i < BIG; i++) fs.writeFileSync(path.join(root, bigName(i)), '');
  return root;
}

async function openSource(browser, name, { waitForRows = true } = {}) {
  const row = await browser.$(`[data-testid="source-item"][data-source-name="${name}"] .name`);
  await row.waitForDisplayed({ timeout: 10000 });
  await row.click();
  if (!waitForRows) return;
  await until(browser, async () => (await rowNames(browser)).length > 0, `${name} listed nothing`);
}

/** What the flat list shows in its viewport: rows drawn there, skeletons among them. */
const viewport = (browser) =>
  browser.execute(() => {
    const list = document.querySelector('[data-testid="file-list-scroll"]');
    const box = list.getBoundingClientRect();
    const inView = [...list.querySelectorAll('.virtual-row')].filter((r) => {
      const b = r.getBoundingClientRect();
      return b.bottom > box.top + 28 && b.top < box.bottom;
    });
    return {
      scrollTop: list.scrollTop,
      maxScroll: list.scrollHeight - list.clientHeight,
      drawn: list.querySelectorAll('.virtual-row').length,
      inView: inView.length,
      skeletons: inView.filter((r) => r.querySelector('[data-testid="skeleton-row"]')).length,
      names: inView.map((r) => r.querySelector('[data-testid="row-name"]')?.textContent.trim() ?? null)
    };
  });

describe('the file views', () => {
  let browser;
  const sources = [];
  let views = null;
  before(async () => {
    browser = await startSession();
    await afterPaint(browser);
    views = makeFolder('Views', { 'Docs/Guide.txt': 'upper', 'docs/notes.txt': 'lower', 'readme.txt': 'top' });
    const first = await addIndexedSource(browser, views);
    sources.push(first, await addIndexedSource(browser, makeBigFolder()));
    // The program watches every local source from its start.
    await browser.deleteSession().catch(() => {});
    browser = await startSession();
    await afterPaint(browser);
  });
  after(async () => {
    if (browser) {
      await invoke(browser, 'save_tab_session', { tabs: [] });
      for (const source of sources) await invoke(browser, 'remove_source', { id: source.id });
    }
    await browser?.deleteSession().catch(() => {});
  });
  const skipUnlessSources = (t) => {
    if (sources.length === 0) t.skip('adding a local source ("add_local_source") is not available yet');
    return sources.length === 0;
  };

  it('lists Docs and docs as two folders, each with its own file', async (t) => {
    if (skipUnlessSources(t)) return;
    await openSource(browser, 'Views');
    await until(browser, async () => (await rowNames(browser)).length === 3, 'the folder did not list its three rows');
    assert.deepEqual((await rowNames(browser)).sort(), ['Docs', 'docs', 'readme.txt'].sort());
    await afterPaint(browser);
    await shot(browser, 'folder-view.png');
    for (const [folder, file] of [['Docs', 'Guide.txt'], ['docs', 'notes.txt']]) {
      await (await folderRow(browser, folder)).doubleClick();
      await until(browser, async () => (await rowNames(browser)).includes(file), `${folder} did not show ${file}`);
      assert.deepEqual(await rowNames(browser), [file], `${folder} shows only its own file`);
      await (await browser.$('[data-testid="nav-back"]')).click();
      await until(browser, async () => (await rowNames(browser)).length === 3, 'back did not return to the top');
    }
  });

  it('shows a file created on disk in the pane of its watched source', async (t) => {
    if (skipUnlessSources(t)) return;
    const watched = await invoke(browser, 'batch_sync_file_changes', { sourceId: sources[0].id, changes: [] });
    if (!watched.ok && /not found/.test(watched.failure)) return t.skip('applying watched changes is not available yet');
    await openSource(browser, 'Views');
    fs.writeFileSync(path.join(views, 'arrived.txt'), 'new');
    await until(browser, async () => (await rowNames(browser)).includes('arrived.txt'), 'the new file never appeared', 20000);
    assert.deepEqual((await rowNames(browser)).sort(), ['Docs', 'docs', 'arrived.txt', 'readme.txt'].sort());
  });

  it('scrolls a flat list of 50,000 files to its end with every row in view filled', async (t) => {
    if (skipUnlessSources(t)) return;
    // Straight to the list view, without waiting for the folder listing of all 50,000 files.
    await openSource(browser, 'Many', { waitForRows: false });
    await switchView(browser, 'Switch to List View');
    await until(browser, async () => (await rowNames(browser))[0] === bigName(0), 'the flat list did not start at the first file', 30000);
    const top = await viewport(browser);
    assert.ok(top.maxScroll > BIG * 40, `the list is as high as its ${BIG} rows (${top.maxScroll} px)`);
    // To the end as the keyboard takes it there: the list has the focus, End scrolls it.
    const atBottom = async () => {
      const v = await viewport(browser);
      return v.scrollTop >= v.maxScroll - 1;
    };
    await until(browser, async () => {
      if (await atBottom()) return true;
      // A click on a row gives the list the focus (again, if the row was drawn anew meanwhile).
      const row = await browser.$('[data-testid="file-row"]');
      if (await row.isExisting()) await row.click();
      pressKeys('End');
      await browser.pause(200);
      return atBottom();
    }, 'End did not scroll to the bottom');
    await until(
      browser,
      async () => {
        const v = await viewport(browser);
        return v.skeletons === 0 && v.names.at(-1) === bigName(BIG - 1);
      },
      'the last screen was never filled',
      30000
    );
    const end = await viewport(browser);
    assert.ok(end.names.every((n) => n !== null), 'every row in view shows a name');
    assert.ok(end.drawn <= end.inView + 2 * 10 + 2, `only the rows in view and the overscan are drawn (${end.drawn} for ${end.inView})`);
    await afterPaint(browser);
    await shot(browser, 'flat-list-end.png');
  });
});
