import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { afterPaint, invoke, startOwnDriver, startSession } from './harness.mjs';

// The update flow against a loopback update service: a signed release is
// offered at start-up and in About, a package signed for another version is
// refused, and a good one is downloaded with progress, swapped in for the
// installed tree and started. The program runs from a copy of its own, so
// the swap never touches the build.

const until = (browser, check, what, timeout = 15000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });
const pause = (ms) => new Promise((done) => setTimeout(done, ms));
const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));

/** The loopback service of tests/peers, answering from the files of `root`. */
async function startService(root) {
  const script = new URL('../../tests/peers/update_peer.py', import.meta.url).pathname;
  const child = spawn('python3', [script, '--root', root], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  for (let i = 0; !/PORT \d+/.test(out); i++) {
    if (i >= 100) throw new Error('the update service did not start');
    await pause(100);
  }
  return { base: `http://127.0.0.1:${out.match(/PORT (\d+)/)[1]}`, stop: () => child.kill('SIGTERM') };
}

/**
 * A tar.gz of a release tree whose "quillmoor" notes that it was started (its
 * arguments, then its process id beside them), and its minisign signature.
 */
function release(work, { version, signedFor, marker }) {
  const top = path.join(work, `tree-${version}-${signedFor}`);
  const tree = path.join(top, `quillmoor-${version}`);
  fs.mkdirSync(tree, { recursive: true });
  fs.writeFileSync(path.join(tree, 'quillmoor'), `#!/bin/sh\necho $$ > '${marker}.pid'\necho "$@" > '${marker}'\nexec sleep 60\n`, { mode: 0o755 });
  // Incompressible bytes, served slowly (about 8 s), so that the download can
  // be watched before the program swaps itself out, even on a busy machine.
  fs.writeFileSync(path.join(tree, 'payload.bin'), crypto.randomBytes(2 * 1024 * 1024));
  const name = `quillmoor-${version}-${signedFor}.tar.gz`;
  const file = path.join(work, 'service', name);
  execFileSync('tar', ['-czf', file, '-C', top, `quillmoor-${version}`]);
  execFileSync('minisign', ['-S', '-s', path.join(work, 'key.sec'), '-m', file, '-t', `timestamp:1\tfile:${name}\tversion:${signedFor}`]);
  const signature = fs.readFileSync(`${file}.minisig`).toString('base64');
  return { name, signature };
}

describe('updates', () => {
  let work, service, driver, browser, installed, marker, good, bad;

  const offer = (pkg) =>
    fs.writeFileSync(
      path.join(work, 'service', 'answer.json'),
      JSON.stringify({ version: '2.0.0', notes: 'Faster everything.', pub_date: '2026-01-02T03:04:05Z', url: `${service.base}/files/${pkg.name}?slow=1&pace=60`, signature: pkg.signature })
    );
  const aboutText = () => browser.$('[data-testid="about-update"]').getText();

  before(async () => {
    work = fs.mkdtempSync(path.join(process.env.E2E_WORK, 'updates-'));
    fs.mkdirSync(path.join(work, 'service'));
    execFileSync('minisign', ['-G', '-W', '-p', path.join(work, 'key.pub'), '-s', path.join(work, 'key.sec')]);
    const keyLine = fs.readFileSync(path.join(work, 'key.pub'), 'utf8').trim().split('\n')[1];
    marker = path.join(work, 'started-new-version');
    good = release(work, { version: '2.0.0', signedFor: '2.0.0', marker });
    bad = release(work, { version: '2.0.0', signedFor: '1.9.0', marker });
    service = await startService(path.join(work, 'service'));
    installed = path.join(work, 'app');
    fs.mkdirSync(installed);
    fs.copyFileSync(process.env.QUILLMOOR_BINARY, path.join(installed, 'quillmoor'));
    fs.chmodSync(path.join(installed, 'quillmoor'), 0o755);
    driver = await startOwnDriver({
      QUILLMOOR_TEST_UPDATE_ENDPOINT: `${service.base}/api/v1/update/{{target}}/{{arch}}/{{current_version}}`,
      QUILLMOOR_TEST_UPDATE_PUBKEY: keyLine
    });
    offer(bad);
    browser = await startSession({ port: driver.port, binary: path.join(installed, 'quillmoor') });
    await afterPaint(browser);
  });
  after(async () => {
    // The started stand-in would otherwise hold the driver's wait for its program for a minute.
    const started = fs.existsSync(`${marker}.pid`) ? Number(fs.readFileSync(`${marker}.pid`, 'utf8')) : 0;
    try {
      if (started > 0) process.kill(started, 'SIGTERM');
    } catch {
      // already gone
    }
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
    service?.stop();
  });

  it('offers the newer release at start-up, and Later puts it aside', async () => {
    const dialog = await browser.$('[data-testid="update-dialog"]');
    await dialog.waitForDisplayed({ timeout: 15000 });
    assert.match(await dialog.getText(), /Version 2\.0\.0/);
    assert.match(await dialog.getText(), /Faster everything\./);
    const requests = fs.readFileSync(path.join(work, 'service', 'requests.log'), 'utf8');
    assert.match(requests, /^\/api\/v1\/update\/linux\/x86_64\/1\.8\.2$/m);
    await shot(browser, 'update-available.png');
    await browser.$('button=Later').click();
    await until(browser, async () => !(await dialog.isDisplayed()), 'Later left the dialog open');
  });

  it('refuses a package signed for another version, with the reason', async () => {
    await invoke(browser, 'plugin:event|emit', { event: 'open-about', payload: null });
    await browser.$('[data-testid="about-dialog"]').waitForDisplayed({ timeout: 5000 });
    await browser.$('button=Check for Updates').click();
    await until(browser, async () => /Update Available\s+Version 2\.0\.0/.test(await aboutText()), 'About found no update');
    await browser.$('[data-testid="about-install"]').click();
    await until(
      browser,
      async () => (await aboutText()).includes('Update check failed'),
      'the bad package was not refused',
      30000
    );
    const error = await browser.$('[data-testid="about-update-error"]').getText();
    assert.equal(
      error,
      'Update install failed: The update was signed for version 1.9.0 but the update endpoint announced version 2.0.0. The endpoint response may have been tampered with to force installing a different release.'
    );
    assert.ok(!fs.existsSync(marker));
    assert.deepEqual(fs.readdirSync(installed), ['quillmoor'], 'the installed tree is untouched');
    const overlay = await browser.$('[data-testid="update-progress"]');
    await until(browser, async () => !(await overlay.isExisting()), 'the overlay stayed after the failure');
    await shot(browser, 'update-refused.png');
  });

  it('downloads a good package with progress, swaps it in and starts it', async () => {
    offer(good);
    await browser.$('button=Try Again').click();
    await until(browser, async () => /Update Available/.test(await aboutText()), 'Try Again found no update');
    await browser.$('[data-testid="about-install"]').click();
    const overlay = await browser.$('[data-testid="update-progress"]');
    await overlay.waitForDisplayed({ timeout: 10000 });
    await until(browser, async () => /Downloading update\.\.\./.test(await overlay.getText()), 'the overlay named no step');
    await until(
      browser,
      async () => Number((await browser.$('[data-testid="update-percent"]').getText().catch(() => '0%')).replace('%', '')) > 0,
      'the overlay showed no progress'
    );
    await shot(browser, 'update-progress.png');
    await until(browser, async () => fs.existsSync(marker) && fs.readFileSync(marker, 'utf8').length > 0, 'the new version was not started', 60000);
    assert.equal(fs.readFileSync(marker, 'utf8').trim(), '--automation', 'started with the same arguments');
    assert.deepEqual(fs.readdirSync(installed).sort(), ['payload.bin', 'quillmoor']);
    assert.deepEqual(fs.readdirSync(work).filter((n) => n.startsWith('.app.update-')), [], 'no staging folder is left');
  });
});
