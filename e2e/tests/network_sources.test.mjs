// Adding a WebDAV share as a person does: the add menu, the form drawn from
// the protocol descriptors, a refused login, a good test, the add, then
// browsing the share. The share is a loopback Apache this file starts.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { afterPaint, invoke, startSession } from './harness.mjs';

const peers = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tests/peers');
const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 20000) => browser.waitUntil(check, { timeout, interval: 50, timeoutMsg: what });
const byTestId = (browser, id) => browser.$(`[data-testid="${id}"]`);

/**
 * Apache serving a share at /dav/ on a free loopback port; resolves its http
 * port and a stop. Its www-data workers cannot enter the run's private 0700
 * folder, so the share lies in the system's shared temporary folder.
 */
async function startApache() {
  const work = fs.mkdtempSync('/tmp/quillmoor-e2e-dav-');
  const share = path.join(work, 'share');
  fs.mkdirSync(path.join(share, 'Reports'), { recursive: true });
  fs.writeFileSync(path.join(share, 'notes.txt'), 'shared notes');
  fs.writeFileSync(path.join(share, 'Reports', 'q3.md'), '# Q3');
  fs.chmodSync(work, 0o755);
  execFileSync('chown', ['-R', 'www-data:www-data', share]);
  const server = spawn('bash', [path.join(peers, 'webdav_apache.sh'), path.join(work, 'conf'), share, 'ann', 'letmein'], {
    stdio: ['ignore', 'pipe', 'inherit']
  });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /PORTS (\d+) (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    server.on('exit', (code) => reject(new Error(`apache ended with ${code}`)));
  });
  return {
    port,
    stop: async () => {
      await new Promise((done) => {
        server.once('exit', done);
        server.kill('SIGTERM');
      });
      fs.rmSync(work, { recursive: true, force: true });
    }
  };
}

/** Replaces a field's text with `text`, typed as keys. */
async function typeInto(browser, id, text) {
  const field = await browser.$(`#${id}`);
  await field.click();
  await field.clearValue();
  await field.addValue(text);
}

describe('a WebDAV share through the network form', () => {
  let browser;
  let apache;
  before(async () => {
    apache = await startApache();
    browser = await startSession();
    await afterPaint(browser);
  });
  after(async () => {
    if (browser) {
      const listed = await invoke(browser, 'list_sources');
      for (const s of listed.value ?? []) if (s.type === 'network') await invoke(browser, 'remove_source', { id: s.id });
      await invoke(browser, 'save_tab_session', { tabs: [] });
    }
    await browser?.deleteSession().catch(() => {});
    await apache?.stop();
  });

  it('refuses a wrong password, then tests, adds and browses the share', async () => {
    await (await byTestId(browser, 'add-source-button')).click();
    const entry = await byTestId(browser, 'add-network-source-option');
    await entry.waitForDisplayed({ timeout: 10000 });
    await entry.click();
    const dialog = await byTestId(browser, 'add-network-source-dialog');
    await dialog.waitForDisplayed({ timeout: 5000 });
    await (await byTestId(browser, 'network-protocol-select')).selectByAttribute('value', 'webdav');

    await typeInto(browser, 'network-field-server_url', `http://127.0.0.1:${apache.port}/dav/`);
    await typeInto(browser, 'network-field-username', 'ann');
    await typeInto(browser, 'network-field-password', 'wrong');
    await (await browser.$('#network-field-allow_insecure')).click();
    await (await byTestId(browser, 'network-test-connection')).click();

    const error = await byTestId(browser, 'network-error');
    await error.waitForDisplayed({ timeout: 20000 });
    assert.match(await error.getText(), /401|auth/i);
    assert.equal(await (await byTestId(browser, 'network-add-source')).isEnabled(), false);
    await shot(browser, 'network-form-refused.png');

    await typeInto(browser, 'network-field-password', 'letmein');
    await typeInto(browser, 'network-source-name', 'Team share');
    await (await byTestId(browser, 'network-test-connection')).click();
    const connected = await byTestId(browser, 'network-test-result');
    await connected.waitForDisplayed({ timeout: 20000 });
    assert.match(await connected.getText(), /^Connected to /);
    await shot(browser, 'network-form-connected.png');

    const add = await byTestId(browser, 'network-add-source');
    await until(browser, () => add.isEnabled(), 'Add Source never became enabled');
    await add.click();
    await dialog.waitForDisplayed({ reverse: true, timeout: 20000 });

    const row = await browser.$('[data-testid="source-item"][data-source-name="Team share"]');
    await row.waitForDisplayed({ timeout: 20000 });
    const listed = (await invoke(browser, 'list_sources')).value.filter((s) => s.type === 'network');
    assert.equal(listed.length, 1);
    assert.equal(JSON.stringify(listed[0]).includes('letmein'), false, 'the password is not part of the source');

    await row.click();
    await until(
      browser,
      () =>
        browser.execute(() => {
          const text = document.querySelector('[data-testid="file-list-scroll"]')?.textContent ?? '';
          return text.includes('notes.txt') && text.includes('Reports');
        }),
      'the share’s files never showed',
      60000
    );
    await shot(browser, 'network-share-browsed.png');
  });
});
