// The preview pane and the column and grid views as a person uses them, on
// a folder of real files: clicking each file shows its preview (code
// highlighted, Markdown rendered without the script written in it, a PDF's
// pages, a picture, a Word document, a workbook's grid, the system thumbnail
// of a file without a preview of its own); the column view opens folders to
// the right and previews the file selected in them; the grid draws pictures
// and content miniatures. Their menus rename in place and show an item's
// properties, and a column row dragged onto a folder moves the file.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  addIndexedSource,
  afterPaint,
  chooseMenuEntry,
  dragPointer,
  invoke,
  makeFolder,
  openContextMenuOn,
  pdfOfPages,
  pressKeys,
  startSession,
  switchView
} from './harness.mjs';

const repoData = new URL('../../tests/previews/data/', import.meta.url).pathname;
const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 20000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });

// A blue PNG drawn by GdkPixbuf, and a portable pixmap (no preview kind of its own) for the thumbnailer.
function drawPictures(folder) {
  execFileSync('/usr/bin/python3', [
    '-c',
    `
import sys, gi
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf
image = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 640, 320)
image.fill(0x2266ccff)
image.savev(sys.argv[1] + '/photo.png', 'png', [], [])
`,
    folder
  ]);
  const header = Buffer.from('P6\n64 48\n255\n');
  const pixels = Buffer.alloc(64 * 48 * 3);
  for (let i = 0; i < pixels.length; i += 3) pixels.set([200, 60, 40], i);
  fs.writeFileSync(path.join(folder, 'scan.pnm'), Buffer.concat([header, pixels]));
}

const LONG_NAME = 'minutes of the riverside meeting about the new footbridge and its lamps.txt';

// The line boxes of a card's name that its box cuts through: a name clamped
// to two lines shows them whole and nothing of the third.
function cutLines(cardSelector) {
  const name = document.querySelector(`${cardSelector} [data-testid="card-name"]`);
  const range = document.createRange();
  range.selectNodeContents(name);
  const box = name.getBoundingClientRect();
  const lines = [...range.getClientRects()];
  const cut = lines.filter((line) => line.top < box.bottom - 0.5 && line.bottom > box.bottom + 0.5);
  const edges = (r) => `${r.top.toFixed(1)}-${r.bottom.toFixed(1)}`;
  return { lines: new Set(lines.map((line) => Math.round(line.top))).size, cut: cut.length, seen: `box ${edges(box)}, lines ${lines.map(edges).join(' ')}` };
}

function makeFixtures() {
  const folder = makeFolder('Looks', {
    'app.py': 'import sys\n\n\ndef main(args):\n    """Print the arguments."""\n    for arg in args:\n        print(arg)\n    return 0\n',
    'notes.md': '# Notes\n\n<script>document.title = "ran"</script>\n\n| Fruit | Count |\n|---|---|\n| apple | 3 |\n\n- [x] done\n',
    'pages.pdf': pdfOfPages(3),
    'sub/inner.txt': 'inside the folder\n',
    'sub/deeper/last.txt': 'the last one\n',
    'draft.txt': 'to be renamed\n',
    // A valid zip with no member: its end-of-directory record alone.
    'empty.zip': Buffer.concat([Buffer.from('PK\x05\x06', 'latin1'), Buffer.alloc(18)]),
    [LONG_NAME]: 'a name longer than its card\n'
  });
  drawPictures(folder);
  fs.copyFileSync(path.join(repoData, 'real.docx'), path.join(folder, 'letter.docx'));
  fs.copyFileSync(path.join(repoData, 'real.xlsx'), path.join(folder, 'table.xlsx'));
  return folder;
}

async function openSource(browser, name) {
  const row = await browser.$(`[data-testid="source-item"][data-source-name="${name}"] .name`);
  await row.waitForDisplayed({ timeout: 10000 });
  await row.click();
}

const fileRow = (browser, name) => browser.$(`//*[@data-testid="file-row"][.//*[@data-testid="row-name"][normalize-space()="${name}"]]`);
const paneShown = (browser) => browser.execute(() => !!document.querySelector('[data-testid="preview-pane"]'));

/** Shows or hides the preview pane with its shortcut. */
async function setPreviewPane(browser, shown) {
  if ((await paneShown(browser)) !== shown) pressKeys('ctrl+shift+p');
  await until(browser, async () => (await paneShown(browser)) === shown, `the preview pane did not ${shown ? 'open' : 'close'}`);
}

/** Types lower-case text through X, as a keyboard does. */
function typeText(text) {
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', window, 'type', '--delay', '40', text]);
}

const popoverEntries = (browser) =>
  browser.execute(() => {
    const popover = document.querySelector('[data-testid="properties-popover"]');
    if (!popover) return null;
    const names = [...popover.querySelectorAll('dt')].map((e) => e.textContent.trim());
    const values = [...popover.querySelectorAll('dd')].map((e) => e.textContent.replace(/\s+/g, ' ').trim());
    return Object.fromEntries(names.map((n, i) => [n, values[i]]));
  });

// What each column shows, for a failure's message: its rows, a loading or an error text.
const columnsNow = (browser) =>
  browser.execute(() =>
    JSON.stringify(
      [...document.querySelectorAll('[data-column-index]')].map((column) => ({
        rows: [...column.querySelectorAll('[data-column-item]')].map((row) => row.getAttribute('data-item-name')),
        text: column.textContent.trim().slice(0, 200)
      }))
    )
  );
const inPane = (browser, selector) =>
  browser.execute((s) => {
    const found = document.querySelector(`[data-testid="preview-pane"] ${s}`);
    return found ? { text: found.textContent.replace(/\s+/g, ' ').trim(), html: found.innerHTML } : null;
  }, selector);

describe('previews and the column and grid views', () => {
  let browser;
  let source = null;
  let folder;
  before(async () => {
    folder = makeFixtures();
    browser = await startSession();
    await afterPaint(browser);
    source = await addIndexedSource(browser, folder, { name: 'Looks' });
  });
  after(async () => {
    if (browser && source) {
      await invoke(browser, 'save_tab_session', { tabs: [] });
      await invoke(browser, 'remove_source', { id: source.id });
    }
    await browser?.deleteSession().catch(() => {});
  });

  it('previews each kind of file the user clicks', async () => {
    await openSource(browser, 'Looks');
    await (await fileRow(browser, 'app.py')).waitForDisplayed({ timeout: 15000 });
    await setPreviewPane(browser, true);

    const cases = [
      ['app.py', '[data-testid="preview-code"][data-highlighted="true"]', (found) => assert.match(found.html, /<span style="color:/), 'preview-code.png'],
      [
        'notes.md',
        '[data-testid="preview-markdown"] table',
        async () => {
          const markdown = await inPane(browser, '[data-testid="preview-markdown"]');
          assert.doesNotMatch(markdown.html, /<script/);
          assert.notEqual(await browser.getTitle(), 'ran', 'the script in the Markdown ran');
        },
        'preview-markdown.png'
      ],
      ['pages.pdf', '[data-testid="pdf-header"]', (found) => assert.equal(found.text, '3 pages'), 'preview-pdf.png'],
      ['photo.png', '[data-testid="preview-image"][data-status="loaded"]', () => {}, 'preview-image.png'],
      ['letter.docx', '[data-testid="preview-document"]', (found) => assert.match(found.text, /paragraph/), 'preview-docx.png'],
      ['table.xlsx', '[data-testid="preview-spreadsheet"]', (found) => assert.match(found.text, /#/), 'preview-xlsx.png'],
      ['scan.pnm', '[data-testid="preview-thumbnail"][data-status="loaded"]', () => {}, 'preview-thumbnail.png']
    ];
    for (const [name, selector, check, screenshot] of cases) {
      await (await fileRow(browser, name)).click();
      await until(browser, async () => (await inPane(browser, selector)) !== null, `${name} showed no preview (${selector})`);
      await check(await inPane(browser, selector));
      if (name === 'pages.pdf') {
        const pages = await browser.execute(() => [...document.querySelectorAll('[data-testid="pdf-page"]')].map((c) => c.width));
        assert.equal(pages.length, 3);
      }
      await afterPaint(browser);
      await shot(browser, screenshot);
    }
    // An archive with no member is a file like any other, not a damaged one.
    await (await browser.$('//*[@data-testid="archive-row"][.//*[@data-testid="row-name"][normalize-space()="empty.zip"]]')).click();
    await until(browser, async () => (await inPane(browser, '[data-testid="preview-file-card"]')) !== null, 'the empty archive showed no file card');
    assert.doesNotMatch((await inPane(browser, '[data-testid="preview-pane"], [data-testid="preview-file-card"]'))?.text ?? '', /corrupt/i);
    await afterPaint(browser);
    await shot(browser, 'preview-empty-zip.png');
  });

  it('opens folders to the right in the column view and previews the selected file', async () => {
    // The columns bring their own preview.
    await setPreviewPane(browser, false);
    await switchView(browser, 'Switch to Column View');
    const column = (i) => browser.$(`[data-testid="column"][data-column-index="${i}"]`);
    await (await column(0)).waitForDisplayed({ timeout: 10000 });
    const names = (i) =>
      browser.execute((n) => [...document.querySelectorAll(`[data-column-index="${n}"] [data-column-item]`)].map((e) => e.dataset.itemName), i);
    await until(browser, async () => (await names(0)).includes('sub'), 'the first column did not list the folder');
    await (await browser.$('[data-column-index="0"] [data-item-name="sub"]')).click();
    await until(browser, async () => (await names(1)).join() === 'deeper,inner.txt', 'clicking sub did not open its column');
    // The clicked folder stays the selection; Right goes into its column onto the first row, a
    // folder, so no preview yet. Down moves onto the file.
    pressKeys('Right');
    pressKeys('Down');
    await until(browser, async () => !!(await browser.$('[data-testid="preview-column"] [data-testid="preview-code"]').isExisting()), 'the file was not previewed in the column');
    const header = await browser.execute(() => document.querySelector('[data-testid="preview-column"] header')?.textContent.trim());
    assert.equal(header, 'inner.txt');
    await afterPaint(browser);
    await shot(browser, 'column-view.png');
    // Left goes back to the first column, Right goes into the selected folder again.
    pressKeys('Left');
    pressKeys('Right');
    await until(browser, async () => (await names(1)).join() === 'deeper,inner.txt', 'Right did not open the folder');
    const strip = await browser.execute(() => [...document.querySelectorAll('[data-testid="column-path-button"]')].map((b) => b.textContent.trim()));
    assert.equal(strip.length, 2);
  });

  it('draws the folder as cards with pictures and content miniatures in the grid view', async () => {
    await switchView(browser, 'Switch to Grid View');
    await (await browser.$('[data-testid="grid-view"]')).waitForDisplayed({ timeout: 10000 });
    const card = (name) => `[data-testid="grid-card"][data-file-name="${name}"]`;
    await until(browser, async () => (await browser.$(`${card('photo.png')} [data-testid="card-image"]`).isExisting()), 'the picture card is missing');
    await until(
      browser,
      async () =>
        browser.execute(
          (selectors) => selectors.every((s) => document.querySelector(`${s} [data-testid="card-miniature"]`)),
          ['app.py', 'pages.pdf', 'table.xlsx', 'letter.docx'].map(card)
        ),
      'the content miniatures never showed',
      30000
    ).catch(async (failure) => {
      // Say which ones are missing.
      const missing = await browser.execute(
        () => [...document.querySelectorAll('[data-testid="grid-card"]')].filter((c) => !c.querySelector('[data-testid="card-miniature"]')).map((c) => c.dataset.fileName)
      );
      throw new Error(`${failure.message}: without a miniature: ${missing.join(', ')}`);
    });
    const kinds = await browser.execute(() =>
      Object.fromEntries([...document.querySelectorAll('[data-testid="card-miniature"]')].map((m) => [m.closest('[data-testid="grid-card"]').dataset.fileName, m.dataset.type]))
    );
    assert.deepEqual(
      { py: kinds['app.py'], pdf: kinds['pages.pdf'], xlsx: kinds['table.xlsx'], docx: kinds['letter.docx'] },
      { py: 'text', pdf: 'pdf', xlsx: 'spreadsheet', docx: 'text' }
    );
    await afterPaint(browser);
    await shot(browser, 'grid-view.png');
    const longName = await browser.execute(cutLines, card(LONG_NAME));
    assert.ok(longName.lines > 2, `the long name took only ${longName.lines} lines`);
    assert.equal(longName.cut, 0, `the card shows part of a line of its name: ${longName.seen}`);
    // A click selects the card and the preview pane follows it.
    await setPreviewPane(browser, true);
    await (await browser.$(card('notes.md'))).click();
    await until(browser, async () => (await inPane(browser, '[data-testid="preview-markdown"] table')) !== null, 'the grid selection was not previewed');
    assert.equal(await (await browser.$(card('notes.md'))).getAttribute('data-selected'), 'true');
  });

  it('shows the properties of a grid card from its menu', async () => {
    await setPreviewPane(browser, false);
    const card = (name) => browser.$(`[data-testid="grid-card"][data-file-name="${name}"]`);
    await openContextMenuOn(browser, await card('app.py'));
    const labels = await browser.execute(() => [...document.querySelectorAll('[data-testid="context-menu-item"] span:first-child')].map((e) => e.textContent.trim()));
    assert.ok(labels.includes('Rename') && labels.includes('Properties'), `the grid menu lacks entries: ${labels.join(', ')}`);
    assert.equal(await (await card('app.py')).getAttribute('data-selected'), 'true', 'the right click did not select the card');
    await chooseMenuEntry(browser, 'Properties');
    await until(browser, async () => (await popoverEntries(browser)) !== null, 'the properties popover did not open');
    const file = await popoverEntries(browser);
    assert.equal(file.Type, 'PY');
    assert.match(file.Size, /\d+ (B|bytes)/);
    assert.equal(file.Tags, '—');
    await afterPaint(browser);
    await shot(browser, 'grid-properties.png');
    pressKeys('Escape');
    await until(browser, async () => (await popoverEntries(browser)) === null, 'Escape did not close the popover');

    // A folder's size and file count come from the catalogue.
    await openContextMenuOn(browser, await card('sub'));
    await chooseMenuEntry(browser, 'Properties');
    await until(browser, async () => (await popoverEntries(browser))?.Files === '2', 'the folder did not count its two files');
    pressKeys('Escape');
  });

  it('renames a column row from its menu and moves a row dragged onto a folder of another column', async () => {
    await switchView(browser, 'Switch to Column View');
    const item = (column, name) => browser.$(`[data-column-index="${column}"] [data-column-item][data-item-name="${name}"]`);
    await openContextMenuOn(browser, await item(0, 'draft.txt'));
    await chooseMenuEntry(browser, 'Rename');
    const input = await browser.$('[data-column-index="0"] [data-testid="inline-rename-input"]');
    await input.waitForDisplayed({ timeout: 5000 });
    // The name up to its extension is selected: typing replaces it.
    typeText('final');
    pressKeys('Return');
    await until(browser, async () => (await item(0, 'final.txt')).isExisting(), 'the column did not show the new name');
    await until(browser, () => fs.existsSync(path.join(folder, 'final.txt')), 'the file was not renamed on disk');
    assert.equal(fs.existsSync(path.join(folder, 'draft.txt')), false);
    await until(browser, async () => (await browser.execute(() => document.body.innerText)).includes('File renamed'), 'no "File renamed" toast');
    const previewTitle = () => browser.execute(() => document.querySelector('[data-testid="preview-column"] header')?.textContent.trim());
    await until(browser, async () => (await previewTitle()) === 'final.txt', 'the preview column kept the old name');
    await afterPaint(browser);
    await shot(browser, 'column-rename.png');

    // A label made from a row's menu shows as the row's dot.
    await openContextMenuOn(browser, await item(0, 'app.py'));
    await (await browser.$('[data-testid="color-label-new"]')).click();
    const labelName = await browser.$('input[placeholder="Label name"]');
    await labelName.waitForDisplayed({ timeout: 5000 });
    await labelName.click();
    typeText('hot');
    pressKeys('Return');
    await until(browser, async () => (await item(0, 'app.py')).$('[data-testid="column-label"]').isExisting(), 'the row shows no label dot', 20000);
    assert.equal(await (await item(0, 'app.py')).$('[data-testid="column-label"]').getAttribute('aria-label'), 'Label: hot');

    await (await item(0, 'sub')).click();
    await until(browser, async () => (await item(1, 'deeper')).isDisplayed(), 'the second column did not list deeper', 10000).catch(
      async (failure) => {
        await shot(browser, 'column-open-failed.png');
        throw new Error(`${failure.message}; the columns: ${await columnsNow(browser)}`);
      }
    );
    await until(browser, async () => (await browser.$$('[data-testid="toast"]')).length === 0, 'the toasts stayed', 20000);
    await dragPointer(browser, await item(0, 'final.txt'), await item(1, 'deeper'));
    await until(browser, () => fs.existsSync(path.join(folder, 'sub', 'deeper', 'final.txt')), 'the dragged file did not reach the folder on disk');
    assert.equal(fs.existsSync(path.join(folder, 'final.txt')), false);
    await until(browser, async () => !(await item(0, 'final.txt').then((e) => e.isExisting())), 'the first column still lists the moved file');
    await afterPaint(browser);
    await shot(browser, 'column-drag.png');
  });
});
