// The welcome's cloud buttons on a first start: a Dropbox sign-in left
// waiting in the browser and cancelled, then one that completes, after which
// the account is one of the added sources and the window opens on it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { dropboxEnvironment, startCloudFake, writeSignInBrowser } from './cloud_peer.mjs';
import { afterPaint, invoke, startOwnDriver, startSession } from './harness.mjs';

const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 20000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });
const byTestId = (browser, id) => browser.$(`[data-testid="${id}"]`);
const textOf = async (browser, id) => (await (await byTestId(browser, id)).getText()).trim();

describe('the welcome connecting Dropbox', () => {
  let fake;
  let driver;
  let browser;
  let signIn;

  before(async () => {
    fake = await startCloudFake();
    await fake.control('drive', { entries: [{ path: '/notes.txt', content: 'shared notes' }] });
    const home = fs.mkdtempSync(path.join(process.env.E2E_WORK, 'welcome-cloud-'));
    signIn = writeSignInBrowser(home);
    driver = await startOwnDriver({
      QUILLMOOR_E2E_FIRST_RUN: '1',
      QUILLMOOR_DATA_DIR: path.join(home, 'catalogue'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      ...dropboxEnvironment(fake, signIn)
    });
    browser = await startSession({ port: driver.port });
    await afterPaint(browser);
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

  it('cancels a waiting sign-in, then connects and opens the account', async () => {
    await (await byTestId(browser, 'welcome-screen')).waitForDisplayed({ timeout: 20000 });
    await (await byTestId(browser, 'welcome-continue')).click();
    const connect = await byTestId(browser, 'welcome-connect-dropbox');
    await connect.waitForDisplayed({ timeout: 5000 });

    fs.writeFileSync(signIn.hold, '');
    try {
      await connect.click();
      await until(browser, async () => (await textOf(browser, 'welcome-connect-dropbox')) === 'Cancel', 'the button never offered Cancel');
      assert.equal(await (await browser.$('span=Waiting for Dropbox in your browser…')).isDisplayed(), true);
      for (const id of ['welcome-add-folder', 'welcome-connect-onedrive', 'welcome-back', 'welcome-continue'])
        assert.equal(await (await byTestId(browser, id)).isEnabled(), false, `${id} is disabled while the sign-in runs`);
      await shot(browser, 'welcome-cloud-waiting.png');
      await connect.click();
      await until(browser, async () => (await textOf(browser, 'welcome-connect-dropbox')) === 'Connect Dropbox', 'the sign-in was not cancelled');
    } finally {
      fs.rmSync(signIn.hold, { force: true });
    }
    assert.equal(await (await byTestId(browser, 'welcome-add-error')).isExisting(), false, 'a cancel is no error');

    await connect.click();
    const added = await byTestId(browser, 'welcome-added-sources');
    await added.waitForDisplayed({ timeout: 30000 });
    assert.match(await added.getText(), /1 source/);
    assert.match(await added.getText(), /Fake User/);
    await shot(browser, 'welcome-cloud-connected.png');

    await (await byTestId(browser, 'welcome-continue')).click();
    await (await byTestId(browser, 'welcome-explore')).click();
    const row = await browser.$('[data-testid="source-item"][data-source-name="Fake User"]');
    await row.waitForDisplayed({ timeout: 20000 });
    await until(
      browser,
      async () => (await browser.execute(() => document.querySelector('[data-testid="file-list-scroll"]')?.textContent ?? '')).includes('notes.txt'),
      'the window did not open on the account',
      60000
    );
  });
});
