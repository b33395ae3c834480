// A Dropbox account as a person connects and uses it: the add menu, the
// browser sign-in (a cancelled one first), the naming and skip patterns, the
// synced files, a sync from the row menu and its cancel, signing in again
// after the app's access was revoked, and disconnecting. Dropbox is the
// loopback fake of tests/peers; the browser is a script that follows the
// sign-in redirects.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { dropboxEnvironment, startCloudFake, writeSignInBrowser } from './cloud_peer.mjs';
import { addIndexedSource, afterPaint, invoke, pressKeys, record, startOwnDriver, startSession, waitForEvents } from './harness.mjs';

const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 20000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });
const byTestId = (browser, id) => browser.$(`[data-testid="${id}"]`);
const rowOf = (browser, name) => browser.$(`[data-testid="source-item"][data-source-name="${name}"]`);

/** Replaces a field's text with `text`, typed as real key presses (the driver loses Shift). */
async function typeInto(browser, selector, text) {
  const field = await browser.$(selector);
  await field.click();
  await browser.execute((s) => document.querySelector(s).select(), selector);
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', window, 'type', '--delay', '20', text]);
  await until(browser, async () => (await field.getValue()) === text, `${selector} never read what was typed`);
}

async function connectFromMenu(browser) {
  await (await byTestId(browser, 'add-source-button')).click();
  const entry = await (await byTestId(browser, 'add-source-dropdown')).$('button=Connect Dropbox');
  await entry.waitForDisplayed({ timeout: 5000 });
  await entry.click();
}

const addButtonText = async (browser) => (await (await byTestId(browser, 'add-source-button')).getText()).trim();
const statusOf = (browser, name) =>
  browser.execute(
    (n) => document.querySelector(`[data-testid="source-item"][data-source-name="${n}"] [data-testid="source-status"]`)?.textContent.trim() ?? '',
    name
  );
const toastTexts = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-testid="toast-message"]')].map((t) => t.textContent));

/** A row's hover button: the pointer rests on the row, as a person's would, then clicks it. */
async function hoverButton(browser, name, label) {
  const row = await rowOf(browser, name);
  await row.moveTo();
  const button = await row.$(`button[aria-label="${label}"]`);
  await button.waitForDisplayed({ timeout: 5000 });
  await button.click();
}

/**
 * Chooses an entry of a row's context menu, opened the way the driver allows:
 * the pointer events dispatched at the row's centre.
 */
async function chooseRowMenuEntry(browser, name, label) {
  const row = await rowOf(browser, name);
  await browser.execute((el) => {
    const box = el.getBoundingClientRect();
    const at = { bubbles: true, cancelable: true, clientX: box.left + box.width / 3, clientY: box.top + box.height / 2, button: 2 };
    for (const type of ['mousedown', 'mouseup', 'contextmenu']) el.firstElementChild.dispatchEvent(new MouseEvent(type, at));
  }, row);
  const menu = await byTestId(browser, 'source-context-menu');
  await menu.waitForDisplayed({ timeout: 5000 });
  await (await menu.$(`button=${label}`)).click();
}

const paneText = (browser) => browser.execute(() => document.querySelector('[data-testid="file-list-scroll"]')?.textContent ?? '');
const sourceFilterBadge = (browser) =>
  browser.execute(() => document.querySelector('[data-testid="source-filter-button"] .fb-badge')?.textContent.trim() ?? '');

async function tickSource(browser, name) {
  const panel = await byTestId(browser, 'source-filter-panel');
  if (!(await panel.isDisplayed().catch(() => false))) await (await byTestId(browser, 'source-filter-button')).click();
  const box = await browser.$(`//div[@data-testid="source-filter-panel"]//label[.//span[text()="${name}"]]//input`);
  await box.waitForDisplayed({ timeout: 5000 });
  if (!(await box.isSelected())) await box.click();
}

/** The file list's text once it shows every one of `names`. */
async function waitForFiles(browser, names) {
  let text = '';
  await until(
    browser,
    async () => {
      text = await browser.execute(() => document.querySelector('[data-testid="file-list-scroll"]')?.textContent ?? '');
      return names.every((n) => text.includes(n));
    },
    `the files ${names.join(', ')} never showed`,
    60000
  );
  return text;
}

describe('a Dropbox account through the sidebar', () => {
  let fake;
  let driver;
  let browser;
  let signIn;
  const name = 'Team Dropbox';

  before(async () => {
    fake = await startCloudFake();
    // Two entries a page: the listing comes in pages, the next one asked
    // for while the one before is written.
    await fake.control('drive', {
      page_size: 2,
      entries: [
        { path: '/Reports', folder: true },
        { path: '/Reports/q3.md', content: '# Q3' },
        { path: '/notes.txt', content: 'shared notes' },
        { path: '/scratch.tmp', content: 'draft' }
      ]
    });
    const home = fs.mkdtempSync(path.join(process.env.E2E_WORK, 'cloud-'));
    signIn = writeSignInBrowser(home);
    driver = await startOwnDriver({ QUILLMOOR_DATA_DIR: path.join(home, 'catalogue'), ...dropboxEnvironment(fake, signIn) });
    browser = await startSession({ port: driver.port });
    await afterPaint(browser);
    for (const event of ['cloud-sync-completed', 'cloud-sync-cancelled', 'cloud-sync-error']) await record(browser, event);
  });
  after(async () => {
    if (browser) {
      const listed = await invoke(browser, 'list_sources');
      for (const s of listed.value ?? []) if (s.type === 'cloud') await invoke(browser, 'remove_source', { id: s.id });
    }
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
    await fake?.stop();
  });

  it('cancels a sign-in that waits for the browser, silently', async () => {
    fs.writeFileSync(signIn.hold, '');
    try {
      await connectFromMenu(browser);
      await until(browser, async () => (await addButtonText(browser)) === 'Cancel', 'the add button never offered Cancel');
      assert.equal(await (await browser.$('p=Waiting for your browser…')).isDisplayed(), true);
      await shot(browser, 'cloud-waiting-for-browser.png');

      await (await byTestId(browser, 'add-source-button')).click();
      await until(browser, async () => (await addButtonText(browser)).startsWith('Add Source'), 'the sign-in was not cancelled');
    } finally {
      fs.rmSync(signIn.hold, { force: true });
    }
    await afterPaint(browser);
    assert.deepEqual(
      (await toastTexts(browser)).filter((t) => /connect/i.test(t)),
      [],
      'a cancelled sign-in shows no message'
    );
    assert.equal(await (await byTestId(browser, 'cloud-source-setup-dialog')).isExisting(), false);
    const listed = (await invoke(browser, 'list_sources')).value;
    assert.equal(listed.filter((s) => s.type === 'cloud').length, 0);
  });

  it('connects, is named with a skip pattern, syncs and shows its files', async () => {
    await connectFromMenu(browser);
    const setup = await byTestId(browser, 'cloud-source-setup-dialog');
    await setup.waitForDisplayed({ timeout: 30000 });
    assert.match(await setup.getText(), /Dropbox Connected/);
    await typeInto(browser, '#cloud-source-name', name);
    await typeInto(browser, '#cloud-ignore-pattern', '*.tmp');
    await (await setup.$('button=Add')).click();
    await until(browser, async () => (await setup.getText()).includes('*.tmp'), 'the pattern was not listed');
    await shot(browser, 'cloud-setup.png');
    await (await setup.$('button=Done')).click();
    await setup.waitForDisplayed({ reverse: true, timeout: 5000 });

    const row = await rowOf(browser, name);
    await row.waitForDisplayed({ timeout: 20000 });
    const [source] = (await invoke(browser, 'list_sources')).value.filter((s) => s.type === 'cloud');
    assert.equal(source.name, name);
    assert.deepEqual(source.ignorePatterns, ['*.tmp']);
    await waitForEvents(browser, 'cloud-sync-completed', (p) => p.sourceId === source.id);
    let shown = '';
    await until(browser, async () => (shown = await statusOf(browser, name)) === '2 files - Just now', 'the row never said it synced').catch((e) => {
      throw new Error(`${e.message}: it said "${shown}"`);
    });
    // Each listing (the first sync, and the one the new pattern starts)
    // asked for each of its two pages once.
    const listings = (await fake.control('log')).filter((r) => r.path.startsWith('/2/files/list_folder')).map((r) => r.path);
    const paged = listings.every((p, i) => p === (i % 2 ? '/2/files/list_folder/continue' : '/2/files/list_folder'));
    assert.ok(listings.length >= 2 && listings.length % 2 === 0 && paged, listings.join(', '));

    await row.click();
    const text = await waitForFiles(browser, ['notes.txt', 'Reports']);
    assert.equal(text.includes('scratch.tmp'), false, 'the skipped file is not listed');
    await shot(browser, 'cloud-browsed.png');
  });

  it('refuses to connect the same account twice, saying so', async () => {
    await connectFromMenu(browser);
    await until(
      browser,
      async () => (await toastTexts(browser)).includes("Couldn't connect Dropbox. Account already connected"),
      'no message for the second connection',
      30000
    );
    assert.equal(await (await byTestId(browser, 'cloud-source-setup-dialog')).isDisplayed(), false);
    assert.equal((await invoke(browser, 'list_sources')).value.filter((s) => s.type === 'cloud').length, 1);
  });

  it('syncs from the row menu and cancels the running sync from the row', async () => {
    // The next listing is held back, so that the sync is still running when
    // cancelled; the run notices the cancel once that page has come.
    await fake.control('script', [{ method: 'POST', path: '/2/files/list_folder/continue', delay: 10, pass: true }]);
    await chooseRowMenuEntry(browser, name, 'Refresh');
    await until(browser, async () => (await statusOf(browser, name)).startsWith('Syncing...'), 'the row never showed the sync');
    await shot(browser, 'cloud-syncing.png');

    await hoverButton(browser, name, 'Cancel sync');
    await waitForEvents(browser, 'cloud-sync-cancelled', () => true, { timeout: 30000 });
    await until(browser, async () => (await toastTexts(browser)).includes('Sync cancelled'), 'no "Sync cancelled" toast');
    await until(browser, async () => !(await statusOf(browser, name)).startsWith('Syncing'), 'the row still shows the sync');
  });

  it('asks to sign in again once the access was revoked, and signs in', async () => {
    await fake.control('revoke');
    await hoverButton(browser, name, 'Sync now');
    await until(browser, async () => (await statusOf(browser, name)) === 'Click to re-authenticate', 'the row never asked to sign in', 30000);
    await shot(browser, 'cloud-needs-auth.png');
    const row = await rowOf(browser, name);
    assert.equal(await row.$('button[aria-label="Sync now"]').isExisting(), false, 'no sync while signed out');

    await (await row.$('span=Click to re-authenticate')).click();
    await until(browser, async () => (await toastTexts(browser)).includes('Re-authentication successful'), 'the sign-in never succeeded', 30000);
    await until(browser, async () => (await statusOf(browser, name)) !== 'Click to re-authenticate', 'the row still asks to sign in');
    const [source] = (await invoke(browser, 'list_sources')).value.filter((s) => s.type === 'cloud');
    assert.notEqual(source.syncStatus, 'auth_required');
  });

  it('disconnects the account from its menu, and its rows are gone', async () => {
    // Two folders beside the account, all three ticked in the source filter: the pane lists their roots.
    const folders = ['Ledger', 'Atlas'];
    for (const folder of folders) {
      const dir = fs.mkdtempSync(path.join(process.env.E2E_WORK, `cloud-${folder}-`));
      fs.writeFileSync(path.join(dir, `${folder}.txt`), folder);
      await addIndexedSource(browser, dir, { name: folder });
      await (await rowOf(browser, folder)).waitForDisplayed({ timeout: 20000 });
    }
    await (await rowOf(browser, 'Ledger')).click();
    for (const source of [...folders, name]) await tickSource(browser, source);
    pressKeys('Escape');
    await until(
      browser,
      async () => {
        const text = await paneText(browser);
        return [...folders, name].every((n) => text.includes(n));
      },
      'the roots never showed'
    );
    assert.equal(await sourceFilterBadge(browser), '3');

    const row = await rowOf(browser, name);
    await chooseRowMenuEntry(browser, name, 'Disconnect');

    const dialog = await byTestId(browser, 'disconnect-source-dialog');
    await dialog.waitForDisplayed({ timeout: 5000 });
    assert.match(await dialog.getText(), /Disconnect Cloud Source/);
    assert.match(await dialog.getText(), new RegExp(`Are you sure you want to disconnect ${name}\\?`));
    // Toasts lie above dialogs by design; those the courses before left (a
    // busy machine keeps them longer) are dismissed as a person would, so
    // none covers the button.
    for (const dismiss of await browser.$$('[data-testid="toast"] button[aria-label="Dismiss"]')) await dismiss.click().catch(() => {});
    await until(browser, async () => (await browser.$$('[data-testid="toast"]')).length === 0, 'a toast stayed over the dialog');
    await (await dialog.$('button=Disconnect')).click();
    await dialog.waitForDisplayed({ reverse: true, timeout: 20000 });

    await until(browser, async () => !(await row.isExisting()), 'the row stayed');
    await until(browser, async () => (await toastTexts(browser)).includes(`Disconnected "${name}"`), 'no toast for the disconnect');
    // The account leaves the roots and the source filter; the folders stay.
    await until(browser, async () => !(await paneText(browser)).includes(name), 'the account is still listed among the roots');
    const roots = await paneText(browser);
    assert.ok(folders.every((n) => roots.includes(n)), roots);
    assert.equal(await sourceFilterBadge(browser), '2');
    const listed = (await invoke(browser, 'list_sources')).value;
    assert.equal(listed.filter((s) => s.type === 'cloud').length, 0);
    await shot(browser, 'cloud-disconnected.png');
  });
});
