// Previews, thumbnails, bundles and opening files through the real window's
// bridge, on real files: office documents written by other programs, images
// and a PDF drawn here, and a handler application of our own registered as
// the desktop's default for text and folders (desktop_probe.mjs).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { openedWith as probed, registerOpenProbe, unregisterOpenProbe } from './desktop_probe.mjs';
import { invoke, pdfOfPages, startSession } from './harness.mjs';

const work = path.join(process.env.E2E_WORK, 'previews');
const repoData = new URL('../../tests/previews/data/', import.meta.url).pathname;
const opened = path.join(work, 'opened-with');

function fixture(name, content) {
  const file = path.join(work, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
  return file;
}

// A PNG from GdkPixbuf and a presentation from Python's zipfile; the PDF by hand.
function drawFixtures() {
  execFileSync('/usr/bin/python3', [
    '-c',
    `
import sys, zipfile, gi
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf
work = sys.argv[1]
image = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 640, 320)
image.fill(0x2266ccff)
image.savev(work + '/photo.png', 'png', [], [])
ns = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"'
def slide(title, body):
    return ('<p:sld %s><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr>'
            '<p:txBody><a:p><a:r><a:t>%s</a:t></a:r></a:p></p:txBody></p:sp><p:sp><p:txBody><a:p><a:r><a:t>%s</a:t>'
            '</a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>') % (ns, title, body)
with zipfile.ZipFile(work + '/deck.pptx', 'w', zipfile.ZIP_DEFLATED) as deck:
    deck.writestr('ppt/slides/slide2.xml', slide('Second', 'more'))
    deck.writestr('ppt/slides/slide1.xml', slide('Welcome', 'first point'))
`,
    work
  ]);
  fs.writeFileSync(path.join(work, 'page.pdf'), pdfOfPages(1, { width: 200, height: 100 }));
}

// A zip catalogued as a top-level file of a local source, in the catalogue the
// program has open (sources cannot be added from the page yet).
function catalogueZip() {
  const catalogue = path.join(process.env.E2E_WORK, 'data', 'com.quillmoor', 'quillmoor.db');
  const sql = (statement) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', catalogue, statement]).toString().trim();
  const zip = path.join(work, 'letters.zip');
  execFileSync('/usr/bin/python3', [
    '-c',
    'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], "w") as z: z.writestr("2024/letter.txt", "Dear reader")',
    zip
  ]);
  sql(`INSERT INTO sources (type, name, path, created_at) VALUES ('local', 'letters', '${work}', 0)`);
  const source = sql(`SELECT id FROM sources WHERE path = '${work}'`);
  sql(`INSERT INTO files (source_id, name, extension, path, size, modified_at, parent_path)
       VALUES (${source}, 'letters.zip', 'zip', '${zip}', 0, 0, '${work}')`);
  return { zip, id: Number(sql(`SELECT id FROM files WHERE path = '${zip}'`)) };
}

function ok(answer) {
  assert.equal(answer.ok, true, answer.failure);
  return answer.value;
}

describe('previews and opening files', () => {
  let browser;
  before(async () => {
    fs.mkdirSync(work, { recursive: true });
    drawFixtures();
    registerOpenProbe(work, opened);
    browser = await startSession();
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
    unregisterOpenProbe();
  });

  it('reads text files and office documents', async () => {
    const notes = fixture('notes.txt', 'first line\nsecond line\n');
    assert.deepEqual(ok(await invoke(browser, 'read_text_file_preview', { path: notes, maxBytes: 10 })), {
      content: 'first line',
      truncated: true,
      totalSize: 23
    });
    const docx = path.join(repoData, 'real.docx');
    const text = ok(await invoke(browser, 'extract_document_text', { path: docx }));
    assert.match(text.content, /^Quarterly report\n\nSales rose in March\./);
    const structure = ok(await invoke(browser, 'extract_enriched_document_text', { path: docx }));
    assert.deepEqual(structure.paragraphs[0].style, { type: 'heading', level: 1 });
    const deck = ok(await invoke(browser, 'extract_presentation_text', { path: path.join(work, 'deck.pptx') }));
    assert.deepEqual(
      deck.slides.map((s) => [s.slideNumber, s.title, s.body[0].text]),
      [
        [1, 'Welcome', 'first point'],
        [2, 'Second', 'more']
      ]
    );
    for (const [name, sheet] of [
      ['real.xlsx', 'Budget'],
      ['real.xls', 'Ledger'],
      ['real.ods', 'Inventory']
    ]) {
      const grid = ok(await invoke(browser, 'extract_spreadsheet_preview', { path: path.join(repoData, name) }));
      assert.equal(grid.sheetName, sheet);
      assert.equal(grid.totalRows, 3);
    }
    assert.deepEqual(await invoke(browser, 'extract_document_text', { path: path.join(work, 'missing.docx') }), {
      ok: false,
      failure: 'File not found'
    });
  });

  it('makes PNG thumbnails through vistrel and keeps them in the preview folder', async () => {
    for (const [name, width] of [
      ['photo.png', 256],
      ['page.pdf', 256]
    ]) {
      const { thumbnailPath } = ok(
        await invoke(browser, 'generate_shell_thumbnail', { path: path.join(work, name), maxSize: 256 })
      );
      assert.equal(path.basename(path.dirname(thumbnailPath)), 'preview-temp');
      const png = fs.readFileSync(thumbnailPath);
      assert.equal(png.subarray(1, 4).toString(), 'PNG');
      assert.equal(png.readUInt32BE(16), width);
    }
    const refused = await invoke(browser, 'generate_shell_thumbnail', { path: fixture('plain.txt', 'x'), maxSize: 64 });
    assert.match(refused.failure, /^No thumbnail available: thumbnail error: /);

    const copy = fixture('../data/com.quillmoor/preview-temp/preview_0123456789abcdef.pdf', '%PDF-');
    assert.equal(ok(await invoke(browser, 'cleanup_preview_temp_files', { paths: [copy, path.join(work, 'notes.txt')] })), 1);
    assert.equal(fs.existsSync(copy), false);
    assert.deepEqual(
      await invoke(browser, 'download_cloud_file_for_preview', { sourceId: 42, remoteId: 'id:x', fileName: 'a.pdf', size: 5, modifiedAt: 0 }),
      { ok: false, failure: 'Source not found' }
    );
  });

  it('shows bundles by their property list and lists them from the disk', async () => {
    const bundle = path.join(work, 'Tool.app');
    fixture(
      'Tool.app/Contents/Info.plist',
      '<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleDisplayName</key><string>Tool Deluxe</string>' +
        '<key>CFBundleIconFile</key><string>icon.png</string></dict></plist>'
    );
    fs.copyFileSync(path.join(work, 'photo.png'), path.join(bundle, 'Contents/icon.png'));
    fs.mkdirSync(path.join(bundle, 'Contents/Resources'), { recursive: true });
    fs.copyFileSync(path.join(work, 'photo.png'), path.join(bundle, 'Contents/Resources/icon.png'));
    const info = ok(await invoke(browser, 'get_bundle_info', { bundlePath: bundle }));
    assert.equal(info.displayName, 'Tool Deluxe');
    assert.match(info.iconUrl, /^data:image\/png;base64,/);
    const contents = ok(await invoke(browser, 'browse_bundle_contents', { bundlePath: bundle, subPath: 'Contents' }));
    assert.deepEqual(contents.subfolders, ['Resources']);
    assert.deepEqual(contents.files.map((f) => f.name).sort(), ['Info.plist', 'icon.png']);
  });

  it('opens and reveals files through the desktop, and names what cannot be opened', async () => {
    const notes = path.join(work, 'notes.txt');
    assert.deepEqual(ok(await invoke(browser, 'open_file', { path: notes })), { type: 'Success' });
    assert.deepEqual(await probed(opened), [notes]);
    fs.rmSync(opened);
    // No file manager answers on this session bus, so the folder opens instead.
    assert.equal(ok(await invoke(browser, 'reveal_in_file_manager', { path: notes })), null);
    assert.deepEqual(await probed(opened), [work]);

    assert.deepEqual(ok(await invoke(browser, 'resolve_share_path', { path: notes })), { type: 'Resolved', path: notes });
    assert.deepEqual(ok(await invoke(browser, 'open_file', { path: path.join(work, 'gone.txt') })), {
      type: 'FileNotFound',
      path: path.join(work, 'gone.txt')
    });
    // Other tests share the catalogue; no row has this id.
    assert.deepEqual(await invoke(browser, 'open_file', { path: notes, archiveId: 2 ** 40, archivePath: 'a.txt' }), {
      ok: false,
      failure: 'Failed to find archive: Query returned no rows'
    });
    assert.deepEqual(await invoke(browser, 'reveal_in_file_manager', { path: '/cloud-source/1/x.txt' }), {
      ok: false,
      failure: 'File not found: /cloud-source/1/x.txt'
    });
    fs.rmSync(opened, { force: true });
  });

  it('copies an archive member out before opening or previewing it', async () => {
    fs.rmSync(opened, { force: true });
    const { zip, id } = catalogueZip();
    const member = { path: `${zip}:2024/letter.txt`, archiveId: id, archivePath: '2024/letter.txt' };
    const resolved = ok(await invoke(browser, 'resolve_share_path', member));
    assert.equal(resolved.type, 'Resolved');
    assert.match(resolved.path, /\/quillmoor-extracted\/[0-9a-f]+\/letter\.txt$/);
    const preview = ok(await invoke(browser, 'read_text_file_preview', { path: resolved.path }));
    assert.equal(preview.content, 'Dear reader');
    assert.deepEqual(ok(await invoke(browser, 'open_file', member)), { type: 'Success' });
    assert.deepEqual(await probed(opened), [resolved.path]);
    assert.deepEqual(ok(await invoke(browser, 'open_file', { ...member, archivePath: 'gone.txt' })), {
      type: 'ExtractionFailed',
      archive_path: zip,
      error: 'Archive is corrupted: File not found in archive: gone.txt'
    });
  });
});
