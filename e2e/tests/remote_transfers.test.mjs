// Files travelling between a local source and shares as a person moves them
// in the real window: a local file and a folder dragged onto a folder of a
// WebDAV share (Apache on loopback) in the other pane and a local file cut and
// pasted there, each asked first; a file of an S3 bucket (moto on loopback)
// copied and pasted into a local folder; a share's file deleted for good,
// said so before; and Sync now against the stopped server. After each the
// server or the disk holds the bytes and the window lists the rows.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { addIndexedSource, afterPaint, dragPointer, invoke, makeFolder, pressKeys, record, startSession, waitForEvents } from './harness.mjs';
import { startMoto } from './moto_peer.mjs';
import { startApache } from './webdav_peer.mjs';

const USER = 'quill';
const PASSWORD = 'moor pass';
const BUCKET = 'transfer-bucket';

const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 20000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });

const rowNames = (browser, pane = null) =>
  browser.execute((p) => {
    const scope = p ? document.querySelector(`[data-pane-id="${p}"]`) : document;
    return [...(scope?.querySelectorAll('[data-testid="file-list-scroll"] [data-testid="row-name"]') ?? [])].map((e) => e.textContent.trim());
  }, pane);
const rowXPath = (name, pane) =>
  `${pane ? `//*[@data-pane-id="${pane}"]` : ''}//*[@role="row"][.//*[@data-testid="row-name"][normalize-space()="${name}"]]`;

async function waitForRow(browser, name, pane = null) {
  await until(browser, async () => (await rowNames(browser, pane)).includes(name), `no row "${name}"${pane ? ` in the ${pane} pane` : ''}`);
  return browser.$(rowXPath(name, pane));
}

async function toast(browser, text) {
  await until(browser, async () => (await browser.execute(() => document.body.innerText)).includes(text), `no toast "${text}"`, 60000);
}

/** Runs a course; on a failure the window as it was is kept beside the other screenshots. */
async function withShotOnFailure(browser, name, course) {
  try {
    await course();
  } catch (failure) {
    await shot(browser, `${name}-failed.png`).catch(() => {});
    throw failure;
  }
}

async function openSource(browser, name) {
  const entry = await browser.$(`[data-testid="source-item"][data-source-name="${name}"] .name`);
  await entry.waitForDisplayed({ timeout: 10000 });
  await entry.click();
}

/** Double-clicks a folder until the pane shows its inside: a refresh may redraw the row between the clicks. */
async function enterFolder(browser, name, pane = null) {
  await waitForRow(browser, name, pane);
  await until(
    browser,
    async () => {
      if (!(await rowNames(browser, pane)).includes(name)) return true;
      const folder = await browser.$(rowXPath(name, pane));
      if (await folder.isExisting()) await folder.doubleClick().catch(() => {});
      // Long enough for a loaded machine to list the folder, so a slow entry is not entered twice.
      return browser.waitUntil(async () => !(await rowNames(browser, pane)).includes(name), { timeout: 5000, interval: 100 }).catch(() => false);
    },
    `did not enter ${name}`
  );
}

async function ok(browser, command, args) {
  const answer = await invoke(browser, command, args);
  assert.ok(answer.ok, `${command}: ${answer.failure}`);
  return answer.value;
}

// moto keeps the objects; boto3 writes and reads them behind the program's back.
const boto = (port, body) =>
  execFileSync('python3', [
    '-c',
    `import boto3, sys
s3 = boto3.client("s3", endpoint_url="http://127.0.0.1:${port}", region_name="us-east-1",
                  aws_access_key_id="AKIDEXAMPLE", aws_secret_access_key="secret")
${body}`
  ]).toString();

async function startSeededMoto() {
  const moto = await startMoto();
  const port = moto.port;
  boto(port, `s3.create_bucket(Bucket="${BUCKET}")\ns3.put_object(Bucket="${BUCKET}", Key="q1.txt", Body=b"first quarter")`);
  return moto;
}

async function addShare(browser, args) {
  const added = await ok(browser, 'add_network_source', args);
  assert.equal(added.type, 'success', JSON.stringify(added));
  const id = added.source.id;
  await waitForEvents(browser, 'cloud-sync-completed', (p) => p.sourceId === id);
  return id;
}

async function listed(browser, sourceId, folderPath) {
  const contents = await ok(browser, 'get_folder_contents', { sourceId, folderPath });
  return contents.files.map((f) => f.name).sort();
}

describe('transfers between local folders and shares in the window', () => {
  let browser;
  let apache;
  let moto;
  let folder;
  const ids = {};
  before(async () => {
    apache = await startApache({ user: USER, password: PASSWORD, files: { 'inbox/resident.txt': 'already here', 'old-notes.txt': 'stale', '   leading spaces.txt': 's' } });
    moto = await startSeededMoto();
    browser = await startSession();
    await record(browser, 'cloud-sync-completed');
    folder = makeFolder('Transfers', {
      'outgoing.txt': 'bound for the share',
      'cut-me.txt': 'pasted onto the share',
      'landing/keep.txt': 'k',
      'album/one.txt': '1',
      'album/two.txt': '2'
    });
    ids.local = (await addIndexedSource(browser, folder, { name: 'Transfers' })).id;
    ids.dav = await addShare(browser, {
      protocol: 'webdav',
      config: { server_url: `http://127.0.0.1:${await apache.port}/dav/`, username: USER, allow_insecure: true },
      secrets: { password: PASSWORD },
      name: 'Team share'
    });
    ids.s3 = await addShare(browser, {
      protocol: 's3',
      config: {
        bucket: BUCKET,
        region: 'us-east-1',
        access_key_id: 'AKIDEXAMPLE',
        endpoint_url: `http://127.0.0.1:${moto.port}`,
        path_style: true,
        allow_insecure: true
      },
      secrets: { secret_access_key: 'secret' },
      name: 'Bucket'
    });
    // A start with the sources in place lists them in the sidebar.
    await browser.deleteSession().catch(() => {});
    browser = await startSession();
    await record(browser, 'cloud-sync-error');
    await afterPaint(browser);
  });
  after(async () => {
    if (browser) {
      await invoke(browser, 'save_tab_session', { tabs: [] }).catch(() => {});
      for (const id of Object.values(ids)) await invoke(browser, 'remove_source', { id }).catch(() => {});
    }
    await browser?.deleteSession().catch(() => {});
    await apache?.stop();
    await moto?.stop();
  });

  it('moves a local file and a folder onto a WebDAV folder dragged across the panes, asked first', () => withShotOnFailure(browser, 'remote-drag', async () => {
    await openSource(browser, 'Transfers');
    await waitForRow(browser, 'outgoing.txt');
    pressKeys('ctrl+shift+s');
    await waitForRow(browser, 'outgoing.txt', 'right');
    // The right pane, made active by a click on it, shows the share.
    await (await browser.$('[data-pane-id="right"] [data-testid="file-list-scroll"]')).click();
    await until(browser, async () => (await browser.$('[data-pane-id="right"]').getAttribute('data-pane-active')) === 'true', 'the right pane did not become active');
    await openSource(browser, 'Team share');
    const to = await waitForRow(browser, 'inbox', 'right');
    const from = await waitForRow(browser, 'outgoing.txt', 'left');
    await until(browser, async () => (await browser.$$('[data-testid="toast"]')).length === 0, 'the toasts stayed', 20000);

    // Refused, the move leaves everything where it was.
    await dragPointer(browser, from, to);
    const question = await crossSourceQuestion(browser);
    assert.match(question, /Move Between Sources\?/);
    assert.match(question, /move 1 file from Transfers to \/inbox\. They will be uploaded to the share and removed from where they are now\./);
    await shot(browser, 'remote-drag-asks.png');
    await browser.keys(['Escape']);
    await until(browser, async () => !(await browser.$('[data-testid="cross-source-dialog"]').isExisting()), 'the question stayed');
    assert.ok(fs.existsSync(path.join(folder, 'outgoing.txt')), 'a refused move keeps the file');
    assert.deepEqual(await listed(browser, ids.dav, '/inbox'), ['resident.txt']);

    await dragPointer(browser, await waitForRow(browser, 'outgoing.txt', 'left'), await waitForRow(browser, 'inbox', 'right'));
    await crossSourceQuestion(browser);
    await browser.keys(['Enter']);
    await toast(browser, 'Moved 1 file');
    const placed = path.join(apache.share, 'inbox', 'outgoing.txt');
    await until(browser, () => fs.existsSync(placed), 'the file did not reach the share', 60000);
    assert.equal(fs.readFileSync(placed, 'utf8'), 'bound for the share');
    assert.equal(fs.existsSync(path.join(folder, 'outgoing.txt')), false, 'a move leaves nothing behind');
    await until(browser, async () => !(await rowNames(browser, 'left')).includes('outgoing.txt'), 'the left pane still lists the file');
    assert.deepEqual(await listed(browser, ids.dav, '/inbox'), ['outgoing.txt', 'resident.txt']);
    assert.deepEqual(await listed(browser, ids.local, folder), ['cut-me.txt']);
    await shot(browser, 'remote-drag-onto-webdav.png');

    // A whole folder asks the same, and once confirmed leaves nothing behind.
    await dragPointer(browser, await waitForRow(browser, 'album', 'left'), await waitForRow(browser, 'inbox', 'right'));
    assert.match(await crossSourceQuestion(browser), /move 1 folder from Transfers to \/inbox/);
    await browser.keys(['Enter']);
    await until(browser, () => fs.existsSync(path.join(apache.share, 'inbox', 'album', 'two.txt')), 'the folder did not reach the share', 60000);
    await until(browser, () => !fs.existsSync(path.join(folder, 'album')), 'the local folder stayed', 60000);
    pressKeys('ctrl+shift+s');
  }));

  it('asks before a cut local file is pasted into a share folder', () => withShotOnFailure(browser, 'remote-cut', async () => {
    await openSource(browser, 'Transfers');
    await (await waitForRow(browser, 'cut-me.txt')).click();
    pressKeys('ctrl+x');
    await toast(browser, 'Ready to move 1 file');
    await openSource(browser, 'Team share');
    await enterFolder(browser, 'inbox');
    await waitForRow(browser, 'resident.txt');
    pressKeys('ctrl+v');
    assert.match(await crossSourceQuestion(browser), /move 1 file from Transfers to \/inbox/);
    await browser.keys(['Enter']);
    const placed = path.join(apache.share, 'inbox', 'cut-me.txt');
    await until(browser, () => fs.existsSync(placed), 'the file did not reach the share', 60000);
    assert.equal(fs.readFileSync(placed, 'utf8'), 'pasted onto the share');
    // The local file goes once the share holds the whole copy, a moment after it appears there.
    await until(browser, () => !fs.existsSync(path.join(folder, 'cut-me.txt')), 'a move left the local file behind', 60000);
    await waitForRow(browser, 'cut-me.txt');
  }));

  it('says before deleting a share file that it is deleted for good, and that it was', () => withShotOnFailure(browser, 'remote-delete', async () => {
    await openSource(browser, 'Team share');
    // The share's own words: its folder's path, and a name's leading spaces.
    assert.equal(await (await waitForRow(browser, 'inbox')).getAttribute('title'), '/inbox');
    await waitForRow(browser, 'leading spaces.txt');
    const shownName = await browser.execute(
      () => [...document.querySelectorAll('[data-testid="row-name"]')].map((e) => e.innerText).find((t) => t.includes('leading spaces'))
    );
    assert.equal(shownName, '   leading spaces.txt');
    await (await waitForRow(browser, 'old-notes.txt')).click();
    pressKeys('Delete');
    const dialog = await browser.$('[data-testid="delete-confirm-dialog"]');
    await dialog.waitForDisplayed({ timeout: 5000 });
    const text = await dialog.getText();
    assert.match(text, /Delete "old-notes\.txt"\?/);
    assert.match(text, /This file will be deleted permanently from the WebDAV share\. This cannot be undone\./);
    assert.doesNotMatch(text, /trash/i);
    await shot(browser, 'remote-delete-asks.png');
    await browser.keys(['Enter']);
    await toast(browser, 'Deleted 1 file');
    assert.equal(fs.existsSync(path.join(apache.share, 'old-notes.txt')), false);
    const texts = await browser.execute(() => [...document.querySelectorAll('[data-testid="toast-message"]')].map((t) => t.textContent));
    assert.ok(!texts.some((t) => /trash/i.test(t)), `a toast speaks of the Trash: ${texts}`);
    await until(browser, async () => !(await rowNames(browser)).includes('old-notes.txt'), 'the row stayed');
  }));

  it('pastes a file copied from the S3 bucket into a local folder', () => withShotOnFailure(browser, 'remote-paste', async () => {
    await openSource(browser, 'Bucket');
    await (await waitForRow(browser, 'q1.txt')).click();
    pressKeys('ctrl+c');
    await toast(browser, 'Copied 1 file');
    await openSource(browser, 'Transfers');
    await enterFolder(browser, 'landing');
    await waitForRow(browser, 'keep.txt');
    pressKeys('ctrl+v');
    const pasted = path.join(folder, 'landing', 'q1.txt');
    await until(browser, () => fs.existsSync(pasted), 'the file did not reach the disk', 60000);
    assert.equal(fs.readFileSync(pasted, 'utf8'), 'first quarter');
    assert.equal(fs.statSync(pasted).mode & 0o777, 0o666 & ~process.umask(), 'the download kept its private mode');
    await waitForRow(browser, 'q1.txt');
    assert.deepEqual(await listed(browser, ids.local, path.join(folder, 'landing')), ['keep.txt', 'q1.txt']);
    assert.equal(boto(moto.port, `print(s3.get_object(Bucket="${BUCKET}", Key="q1.txt")["Body"].read().decode())`).trim(), 'first quarter');
    await shot(browser, 'remote-paste-from-s3.png');
  }));

  it('Sync now against the stopped WebDAV server ends on the row\'s error state, every time', () => withShotOnFailure(browser, 'remote-sync-stopped', async () => {
    await apache.stop();
    const row = await browser.$('[data-testid="source-item"][data-source-name="Team share"]');
    for (let attempt = 1; attempt <= 20; attempt++) {
      await row.moveTo();
      const syncNow = await row.$('button[aria-label="Sync now"]');
      await syncNow.waitForDisplayed({ timeout: 10000 });
      await syncNow.click();
      await waitForEvents(browser, 'cloud-sync-error', (p) => p.sourceId === ids.dav, { count: attempt });
      await until(browser, async () => /^Sync error - /.test(await shareStatus(browser)), `attempt ${attempt}: the row kept "${await shareStatus(browser)}"`, 10000);
      assert.equal(await row.$('button[aria-label="Cancel sync"]').isExisting(), false);
    }
    await toast(browser, 'Sync failed');
    await shot(browser, 'remote-sync-stopped-server.png');
  }));
});

/** The cross-source question once it shows, as text. */
async function crossSourceQuestion(browser) {
  const dialog = await browser.$('[data-testid="cross-source-dialog"]');
  await dialog.waitForDisplayed({ timeout: 10000 });
  return dialog.getText();
}

const shareStatus = (browser) =>
  browser.execute(() => document.querySelector('[data-testid="source-item"][data-source-name="Team share"] [data-testid="source-status"]')?.textContent.trim() ?? '');
