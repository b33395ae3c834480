// The preview pane and the column and grid views as a person uses them, on
// a folder of real files: clicking each file shows its preview (code
// highlighted, Markdown rendered without the script written in it, a PDF's
// pages, a picture, a Word document, a workbook's grid, the system thumbnail
// of a file without a preview of its own); the column view opens folders to
// the right and previews the file selected in them; the grid draws pictures
// and content miniatures.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { addIndexedSource, afterPaint, invoke, makeFolder, pdfOfPages, pressKeys, startSession, switchView } from './harness.mjs';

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

function makeFixtures() {
  const folder = makeFolder('Looks', {
    'app.py': 'import sys\n\n\ndef main(args):\n    """Print the arguments."""\n    for arg in args:\n        print(arg)\n    return 0\n',
    'notes.md': '# Notes\n\n<script>document.title = "ran"</script>\n\n| Fruit | Count |\n|---|---|\n| apple | 3 |\n\n- [x] done\n',
    'pages.pdf': pdfOfPages(3),
    'sub/inner.txt': 'inside the folder\n',
    'sub/deeper/last.txt': 'the last one\n'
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

const inPane = (browser, selector) =>
  browser.execute((s) => {
    const found = document.querySelector(`[data-testid="preview-pane"] ${s}`);
    return found ? { text: found.textContent.replace(/\s+/g, ' ').trim(), html: found.innerHTML } : null;
  }, selector);

describe('previews and the column and grid views', () => {
  let browser;
  let source = null;
  before(async () => {
    const folder = makeFixtures();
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
    // The first row of the new column is selected: a folder, so no preview yet. Down moves onto the file.
    pressKeys('Down');
    await until(browser, async () => !!(await browser.$('[data-testid="preview-column"] [data-testid="preview-code"]').isExisting()), 'the file was not previewed in the column');
    const header = await browser.execute(() => document.querySelector('[data-testid="preview-column"] header')?.textContent.trim());
    assert.equal(header, 'inner.txt');
    await afterPaint(browser);
    await shot(browser, 'column-view.png');
    // Left goes back to the first column, Right opens the selected folder again.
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
    // A click selects the card and the preview pane follows it.
    await setPreviewPane(browser, true);
    await (await browser.$(card('notes.md'))).click();
    await until(browser, async () => (await inPane(browser, '[data-testid="preview-markdown"] table')) !== null, 'the grid selection was not previewed');
    assert.equal(await (await browser.$(card('notes.md'))).getAttribute('data-selected'), 'true');
  });
});
