import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { startSession } from './harness.mjs';

const dataDir = path.join(process.env.XDG_DATA_HOME, 'com.quillmoor');

function assetUrl(file) {
  return 'asset://localhost/' + encodeURIComponent(file);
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
});
