import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { startSession } from './harness.mjs';

const dataDir = path.join(process.env.XDG_DATA_HOME, 'com.quillmoor');

let reads = 0;

// Each read gets its own query, so no answer comes from the web view's cache.
function assetUrl(file) {
  reads += 1;
  return 'asset://localhost/' + encodeURIComponent(file) + '?read=' + reads;
}

// Reads a local file from the page as its previews do: fetch, then XHR.
function readFromPage(browser, file) {
  return browser.execute(async (url) => {
    const viaFetch = await fetch(url).then(
      async (r) => ({ status: r.status, text: await r.text() }),
      (e) => ({ failed: String(e) })
    );
    const viaXhr = await new Promise((done) => {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', url);
      xhr.onload = () => done({ status: xhr.status, text: xhr.responseText });
      xhr.onerror = () => done({ failed: 'network error' });
      xhr.send();
    });
    return { viaFetch, viaXhr };
  }, assetUrl(file));
}

// The running program reads its catalogue afresh, so a row written here is
// what a source command would have stored.
function catalogue(sql) {
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(dataDir, 'quillmoor.db'), sql]);
}

const refused = { viaFetch: { failed: 'TypeError: Load failed' }, viaXhr: { failed: 'network error' } };

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

describe('local files in the page', () => {
  let browser;
  before(async () => {
    browser = await startSession();
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
  });

  it('reads an allowed file with fetch and XHR', async () => {
    const copy = path.join(dataDir, 'preview-temp', 'preview_e2e.txt');
    write(copy, 'preview text');
    const answer = await readFromPage(browser, copy);
    assert.deepEqual(answer.viaFetch, { status: 200, text: 'preview text' });
    assert.deepEqual(answer.viaXhr, { status: 200, text: 'preview text' });
  });

  it('reads files of a registered local source until the source goes', async () => {
    const root = path.join(process.env.E2E_WORK, 'e2e-source');
    const note = path.join(root, 'docs', 'note.txt');
    write(note, 'source text');
    assert.deepEqual(await readFromPage(browser, note), refused);

    catalogue(`INSERT INTO sources (type, name, path, created_at) VALUES ('local', 'e2e-source', '${root}', 0)`);
    const readable = { status: 200, text: 'source text' };
    assert.deepEqual(await readFromPage(browser, note), { viaFetch: readable, viaXhr: readable });

    catalogue("UPDATE sources SET sync_status = 'removing' WHERE name = 'e2e-source'");
    assert.deepEqual(await readFromPage(browser, note), refused);
    catalogue("DELETE FROM sources WHERE name = 'e2e-source'");
    assert.deepEqual(await readFromPage(browser, note), refused);
  });

  it('serves only the folders of ours the page shows files from', async () => {
    const ours = path.join(process.env.TMPDIR, `quillmoor-${process.getuid()}`);
    // The program's own run folder: the one named after a living process.
    const alive = (name) => {
      try {
        return process.kill(Number(name.split('-')[1]), 0);
      } catch {
        return false;
      }
    };
    const run = fs.readdirSync(ours).find((name) => name.startsWith('run-') && alive(name));
    assert.ok(run, fs.readdirSync(ours).join());
    const shown = [
      path.join(dataDir, 'preview-temp', 'shellthumb_e2e.png'),
      path.join(dataDir, 'icon_cache', 'e2e.png'),
      path.join(ours, run, 'quillmoor-extracted', 'e2e', 'member.txt')
    ];
    for (const file of shown) {
      write(file, 'shown');
      const answer = await readFromPage(browser, file);
      assert.deepEqual(answer.viaFetch, { status: 200, text: 'shown' }, file);
    }
    write(path.join(dataDir, 'mcp-endpoint.json'), '{"token":"secret"}');
    write(path.join(ours, 'other.txt'), 'private');
    const hidden = [
      path.join(dataDir, 'quillmoor.db'),
      path.join(dataDir, 'mcp-endpoint.json'),
      path.join(ours, 'other.txt'),
      path.join(dataDir, 'preview-temp', '..', 'quillmoor.db')
    ];
    const storage = fs.readdirSync(path.join(dataDir, 'webview'), { recursive: true })
      .map((name) => path.join(dataDir, 'webview', name))
      .find((file) => fs.statSync(file).isFile());
    if (storage) hidden.push(storage);
    for (const file of hidden) assert.deepEqual(await readFromPage(browser, file), refused, file);
  });
});
