// Adding a WebDAV share as a person does: the add menu, the form drawn from
// the protocol descriptors, a refused login, a good test, the add, then
// browsing the share. The share is a loopback Apache this file starts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { afterPaint, invoke, startSession } from './harness.mjs';
import { startMoto } from './moto_peer.mjs';
import { startApache } from './webdav_peer.mjs';

const peers = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tests/peers');
const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 20000) => browser.waitUntil(check, { timeout, interval: 50, timeoutMsg: what });
const byTestId = (browser, id) => browser.$(`[data-testid="${id}"]`);

/**
 * moto on a free loopback port, checking signatures, with a bucket holding
 * two objects; resolves its port, the access key, a switch that stops the
 * signature checks, and a stop.
 */
async function startSignedMoto() {
  const { port, stop } = await startMoto();
  const [keyId, secret] = execFileSync('python3', [path.join(peers, 'moto_access_key.py'), String(port)]).toString().trim().split(' ');
  const seed = `
import boto3, sys
s3 = boto3.client("s3", endpoint_url=sys.argv[1], region_name="us-east-1", aws_access_key_id=sys.argv[2], aws_secret_access_key=sys.argv[3])
s3.create_bucket(Bucket="photos")
s3.put_object(Bucket="photos", Key="beach.txt", Body=b"sand")
s3.put_object(Bucket="photos", Key="Trips/alps.md", Body=b"# Alps")
`;
  execFileSync('python3', ['-c', seed, `http://127.0.0.1:${port}`, keyId, secret]);
  return {
    port,
    keyId,
    secret,
    // moto's own checks fall on every query value holding "/" (a listing's
    // delimiter or prefix), which botocore's requests fail there too.
    stopCheckingSignatures: () =>
      fetch(`http://127.0.0.1:${port}/moto-api/reset-auth`, { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: 'inf' }),
    stop
  };
}

/** The whole text of the file list once it shows every one of `names`. */
async function waitForFiles(browser, names) {
  await until(
    browser,
    () =>
      browser.execute((wanted) => {
        const text = document.querySelector('[data-testid="file-list-scroll"]')?.textContent ?? '';
        return wanted.every((n) => text.includes(n));
      }, names),
    `the files ${names.join(', ')} never showed`,
    60000
  );
}

async function openNetworkForm(browser, protocol) {
  await (await byTestId(browser, 'add-source-button')).click();
  const entry = await byTestId(browser, 'add-network-source-option');
  await entry.waitForDisplayed({ timeout: 10000 });
  await entry.click();
  const dialog = await byTestId(browser, 'add-network-source-dialog');
  await dialog.waitForDisplayed({ timeout: 5000 });
  await (await byTestId(browser, 'network-protocol-select')).selectByAttribute('value', protocol);
  return dialog;
}

async function removeNetworkSources(browser) {
  const listed = await invoke(browser, 'list_sources');
  for (const s of listed.value ?? []) if (s.type === 'network') await invoke(browser, 'remove_source', { id: s.id });
  await invoke(browser, 'save_tab_session', { tabs: [] });
}

/**
 * Replaces a field's text with `text`, typed as real key presses of X (the
 * driver's own typing drops a repeated letter, fatal in a secret key).
 */
async function typeInto(browser, id, text) {
  const field = await browser.$(`#${id}`);
  await field.click();
  // Typing replaces what the field holds.
  await browser.execute((i) => document.getElementById(i).select(), id);
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', window, 'type', '--delay', '20', text]);
  await until(browser, async () => (await field.getValue()) === text, `${id} never read ${text.length} typed characters`);
}

async function fillWebdav(browser, port, password) {
  await typeInto(browser, 'network-field-server_url', `http://127.0.0.1:${port}/dav/`);
  await typeInto(browser, 'network-field-username', 'ann');
  await typeInto(browser, 'network-field-password', password);
  await (await browser.$('#network-field-allow_insecure')).click();
}

async function testAndAdd(browser) {
  await (await byTestId(browser, 'network-test-connection')).click();
  await (await byTestId(browser, 'network-test-result')).waitForDisplayed({ timeout: 20000 });
  const add = await byTestId(browser, 'network-add-source');
  await until(browser, () => add.isEnabled(), 'Add Source never became enabled');
  await add.click();
}

describe('a WebDAV share through the network form', () => {
  let browser;
  let apache;
  let second;
  before(async () => {
    apache = await startApache({ user: 'ann', password: 'letmein', files: { 'notes.txt': 'shared notes', 'Reports/q3.md': '# Q3' } });
    second = await startApache({ user: 'ann', password: 'letmein', files: { 'ledger.txt': 'ledger' } });
    browser = await startSession();
    await afterPaint(browser);
  });
  after(async () => {
    if (browser) await removeNetworkSources(browser);
    await browser?.deleteSession().catch(() => {});
    await apache?.stop();
    await second?.stop();
  });

  it('refuses a wrong password, then tests, adds and browses the share', async () => {
    const dialog = await openNetworkForm(browser, 'webdav');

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

    // The refusal answered the wrong password: correcting it takes the refusal away before the next test.
    await typeInto(browser, 'network-field-password', 'letmein');
    assert.equal(await (await byTestId(browser, 'network-error')).isExisting(), false, 'the old refusal is still shown');
    await typeInto(browser, 'network-source-name', 'Team share');
    await (await byTestId(browser, 'network-test-connection')).click();
    const connected = await byTestId(browser, 'network-test-result');
    await connected.waitForDisplayed({ timeout: 20000 });
    assert.equal(await connected.getText(), `Connected to 127.0.0.1:${apache.port}/dav`);
    await shot(browser, 'network-form-connected.png');

    const add = await byTestId(browser, 'network-add-source');
    await until(browser, () => add.isEnabled(), 'Add Source never became enabled');
    await add.click();
    await dialog.waitForDisplayed({ reverse: true, timeout: 20000 });

    const row = await browser.$('[data-testid="source-item"][data-source-name="Team share"]');
    await row.waitForDisplayed({ timeout: 20000 });
    const listed = (await invoke(browser, 'list_sources')).value.filter((s) => s.type === 'network' && s.name === 'Team share');
    assert.equal(listed.length, 1);
    assert.equal(JSON.stringify(listed[0]).includes('letmein'), false, 'the password is not part of the source');

    await row.click();
    await waitForFiles(browser, ['notes.txt', 'Reports']);
    await shot(browser, 'network-share-browsed.png');
  });

  it('names a second server on the same host by its port, and a share added twice by its source', async () => {
    let dialog = await openNetworkForm(browser, 'webdav');
    await fillWebdav(browser, second.port, 'letmein');
    await testAndAdd(browser);
    await dialog.waitForDisplayed({ reverse: true, timeout: 20000 });
    const named = `127.0.0.1:${second.port}/dav`;
    await (await browser.$(`[data-testid="source-item"][data-source-name="${named}"]`)).waitForDisplayed({ timeout: 20000 });

    dialog = await openNetworkForm(browser, 'webdav');
    await fillWebdav(browser, apache.port, 'letmein');
    await testAndAdd(browser);
    const error = await byTestId(browser, 'network-error');
    await error.waitForDisplayed({ timeout: 20000 });
    assert.equal(await error.getText(), `"Team share" is already a source for this endpoint (127.0.0.1:${apache.port}/dav)`);
    await shot(browser, 'network-form-already-added.png');
    await (await dialog.$('button=Cancel')).click();
    await dialog.waitForDisplayed({ reverse: true, timeout: 5000 });
  });
});

describe('an S3-compatible bucket through the network form', () => {
  let browser;
  let moto;
  before(async () => {
    moto = await startSignedMoto();
    browser = await startSession();
    await afterPaint(browser);
  });
  after(async () => {
    if (browser) await removeNetworkSources(browser);
    await browser?.deleteSession().catch(() => {});
    await moto?.stop();
  });

  it('refuses a wrong secret key, then reaches the bucket through the folded endpoint fields', async () => {
    const dialog = await openNetworkForm(browser, 's3');
    assert.equal(await (await browser.$('#network-field-region')).getValue(), 'us-east-1');
    // Examples, never values that look filled in or keys that look real.
    assert.equal(await (await browser.$('#network-field-bucket')).getAttribute('placeholder'), 'e.g. my-bucket');
    assert.equal(await (await browser.$('#network-field-access_key_id')).getAttribute('placeholder'), 'e.g. AKIA…');
    await shot(browser, 's3-form-empty.png');
    await typeInto(browser, 'network-field-bucket', 'photos');
    await typeInto(browser, 'network-field-access_key_id', moto.keyId);
    await typeInto(browser, 'network-field-secret_access_key', 'not-the-secret');
    const endpoint = await browser.$('#network-field-endpoint_url');
    assert.equal(await endpoint.isDisplayed(), false, 'the endpoint fields start folded away');
    await (await browser.$('details.disclosure summary')).click();
    await typeInto(browser, 'network-field-endpoint_url', `http://127.0.0.1:${moto.port}`);
    // An address cannot carry the bucket as a host name: path-style addressing follows by itself, unticked.
    assert.equal(await (await browser.$('#network-field-path_style')).isSelected(), false);
    await (await browser.$('#network-field-allow_insecure')).click();
    await (await byTestId(browser, 'network-test-connection')).click();

    const error = await byTestId(browser, 'network-error');
    await error.waitForDisplayed({ timeout: 20000 });
    await error.scrollIntoView();
    assert.match(await error.getText(), /^Authentication failed: .*SignatureDoesNotMatch/);
    assert.equal(await (await byTestId(browser, 'network-add-source')).isEnabled(), false);
    await shot(browser, 's3-form-refused.png');

    // The wrong secret was refused by a signature check; the right one is
    // checked against botocore's signer in the native suites.
    await moto.stopCheckingSignatures();
    await typeInto(browser, 'network-field-secret_access_key', moto.secret);
    await typeInto(browser, 'network-source-name', 'Holiday photos');
    await (await byTestId(browser, 'network-test-connection')).click();
    await (await byTestId(browser, 'network-test-result')).waitForDisplayed({ timeout: 20000 });
    const add = await byTestId(browser, 'network-add-source');
    await until(browser, () => add.isEnabled(), 'Add Source never became enabled');
    await add.click();
    await dialog.waitForDisplayed({ reverse: true, timeout: 20000 });

    const listed = (await invoke(browser, 'list_sources')).value.filter((s) => s.type === 'network' && s.name === 'Holiday photos');
    assert.equal(listed.length, 1);
    assert.equal(JSON.stringify(listed[0]).includes(moto.secret), false, 'the secret key is not part of the source');
    const row = await browser.$(`[data-testid="source-item"][data-source-name="${listed[0].name}"]`);
    await row.waitForDisplayed({ timeout: 20000 });
    await row.click();
    await waitForFiles(browser, ['beach.txt', 'Trips']);
    await shot(browser, 's3-bucket-browsed.png');
  });
});
