// Files of remote sources as a person meets them in the window: a text file,
// a picture and a PDF on a WebDAV share (a loopback Apache) previewed in the
// pane from their download and read again once rewritten on the server, and "Copy Link" on a Dropbox file's row putting
// its web link, every odd character of its path encoded, on the clipboard.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { afterPaint, chooseMenuEntry, invoke, openContextMenuOn, pdfOfPages, pressKeys, record, startSession, waitForEvents } from './harness.mjs';
import { startApache } from './webdav_peer.mjs';

const USER = 'quill';
const PASSWORD = 'moor pass';
const TEXT = 'Minutes of the remote meeting';
const REWRITTEN = 'Amended minutes, read again after the sync';

const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 20000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });
const fileRow = (browser, name) => browser.$(`//*[@data-testid="file-row"][.//*[@data-testid="row-name"][normalize-space()="${name}"]]`);
const paneShown = (browser) => browser.execute(() => !!document.querySelector('[data-testid="preview-pane"]'));
const inPane = (browser, selector) =>
  browser.execute((s) => {
    const found = document.querySelector(`[data-testid="preview-pane"] ${s}`);
    return found ? found.textContent.replace(/\s+/g, ' ').trim() : null;
  }, selector);

// A picture drawn by GdkPixbuf into the share.
function drawPhoto(share) {
  execFileSync('/usr/bin/python3', [
    '-c',
    `
import sys, gi
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf
image = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 640, 320)
image.fill(0xcc6622ff)
image.savev(sys.argv[1] + '/photo.png', 'png', [], [])
`,
    share
  ]);
}

function catalogue(statement) {
  const db = path.join(process.env.E2E_WORK, 'data', 'com.quillmoor', 'quillmoor.db');
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, statement]).toString().trim();
}

async function openSource(browser, name) {
  const row = await browser.$(`[data-testid="source-item"][data-source-name="${name}"] .name`);
  await row.waitForDisplayed({ timeout: 15000 });
  await row.click();
}

describe('remote files in the window', () => {
  let browser;
  let apache;
  let share = null;
  let dropbox = null;
  before(async () => {
    apache = await startApache({
      user: USER,
      password: PASSWORD,
      files: { 'minutes.txt': `${TEXT}\n`, 'pages.pdf': pdfOfPages(2) },
      prepare: drawPhoto
    });
    browser = await startSession();
    await record(browser, 'cloud-sync-completed');
  });
  after(async () => {
    if (browser) {
      await invoke(browser, 'save_tab_session', { tabs: [] }).catch(() => {});
      if (share) await invoke(browser, 'remove_source', { id: share }).catch(() => {});
      if (dropbox) catalogue(`DELETE FROM files WHERE source_id = ${dropbox}; DELETE FROM sources WHERE id = ${dropbox};`);
    }
    await browser?.deleteSession().catch(() => {});
    await apache?.stop();
  });

  it('previews a text file, a picture and a PDF of a WebDAV share from their download', async () => {
    const port = await apache.port;
    const added = await invoke(browser, 'add_network_source', {
      protocol: 'webdav',
      config: { server_url: `http://127.0.0.1:${port}/dav/`, username: USER, allow_insecure: true },
      secrets: { password: PASSWORD },
      name: 'Remote minutes'
    });
    assert.equal(added.value?.type, 'success', JSON.stringify(added));
    share = added.value.source.id;
    await waitForEvents(browser, 'cloud-sync-completed', (p) => p.sourceId === share);

    await openSource(browser, 'Remote minutes');
    await (await fileRow(browser, 'minutes.txt')).waitForDisplayed({ timeout: 15000 });
    if (!(await paneShown(browser))) pressKeys('ctrl+shift+p');
    await until(browser, () => paneShown(browser), 'the preview pane did not open');

    const cases = [
      ['minutes.txt', '[data-testid="preview-content"][data-kind="text"]', (text) => assert.match(text, new RegExp(TEXT)), 'remote-preview-text.png'],
      ['photo.png', '[data-testid="preview-image"][data-status="loaded"]', () => {}, 'remote-preview-image.png'],
      ['pages.pdf', '[data-testid="pdf-header"]', (text) => assert.equal(text, '2 pages'), 'remote-preview-pdf.png']
    ];
    for (const [name, selector, check, screenshot] of cases) {
      await (await fileRow(browser, name)).click();
      await until(browser, async () => (await inPane(browser, selector)) !== null, `${name} showed no preview (${selector})`);
      check(await inPane(browser, selector));
      await afterPaint(browser);
      await shot(browser, screenshot);
    }
    // The copies live in the preview folder, never in the share's place.
    const copies = fs.readdirSync(path.join(process.env.E2E_WORK, 'data', 'com.quillmoor', 'preview-temp'));
    assert.ok(copies.some((n) => /^preview_[0-9a-f]{16}\.pdf$/.test(n)), copies.join());
  });

  it('shows the new text of a share file rewritten on the server once the share is synced', async () => {
    const textPane = '[data-testid="preview-content"][data-kind="text"]';
    await (await fileRow(browser, 'minutes.txt')).click();
    await until(browser, async () => (await inPane(browser, textPane))?.includes(TEXT), 'the old text never showed');
    // Rewritten in place on Apache's disk, a new length and a later time.
    const minutes = path.join(apache.share, 'minutes.txt');
    fs.writeFileSync(minutes, `${REWRITTEN}\n`);
    const later = new Date(Date.now() + 120000);
    fs.utimesSync(minutes, later, later);
    const before = (await waitForEvents(browser, 'cloud-sync-completed', (p) => p.sourceId === share)).length;
    const synced = await invoke(browser, 'sync_source', { id: share });
    assert.equal(synced.ok, true, JSON.stringify(synced));
    await waitForEvents(browser, 'cloud-sync-completed', (p) => p.sourceId === share, { count: before + 1 });
    await until(browser, async () => (await inPane(browser, textPane))?.includes(REWRITTEN), 'the preview kept the old text');
    assert.doesNotMatch(await inPane(browser, textPane), new RegExp(TEXT));
    await afterPaint(browser);
    await shot(browser, 'remote-preview-rewritten.png');
  });

  it('puts the web link of a Dropbox file on the clipboard from its row menu', async () => {
    const name = 'Q1 #2? 100% réel.txt';
    catalogue(`INSERT INTO sources (type, name, provider, account_id, created_at, sync_status)
               VALUES ('cloud', 'Team Dropbox', 'dropbox', 'dbid:e2e-link', 0, 'idle')`);
    dropbox = Number(catalogue(`SELECT id FROM sources WHERE account_id = 'dbid:e2e-link'`));
    catalogue(`INSERT INTO files (source_id, name, extension, path, size, modified_at, remote_id, parent_path)
               VALUES (${dropbox}, '${name}', 'txt', '/${name}', 4, 0, 'id:e2e-link', '/')`);
    await browser.refresh();
    await until(browser, () => browser.execute(() => document.querySelector('[data-testid="app-root"]')?.dataset.ready === 'true'), 'the page did not come back', 90000);
    await openSource(browser, 'Team Dropbox');
    const row = await fileRow(browser, name);
    await row.waitForDisplayed({ timeout: 15000 });
    await openContextMenuOn(browser, row);
    await afterPaint(browser);
    await shot(browser, 'remote-copy-link-menu.png');
    await chooseMenuEntry(browser, 'Copy Link');
    const website = process.env.QUILLMOOR_TEST_DROPBOX_AUTH || 'https://www.dropbox.com';
    const expected = `${website}/home/Q1%20%232%3F%20100%25%20r%C3%A9el.txt`;
    await until(browser, async () => (await invoke(browser, 'plugin:clipboard-manager|read_text')).value === expected, 'the link did not reach the clipboard');
  });
});
