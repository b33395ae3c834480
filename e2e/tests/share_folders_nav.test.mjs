// Walking the folders of a WebDAV share (Apache on loopback) and of a Dropbox
// drive (the fake of tests/peers) in the real window: each folder entered
// lists its own children, folder rows count the files below them, a new
// folder lands in the folder shown, and the breadcrumb and Back lead out again.
import assert from 'node:assert/strict';

import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { startCloudFake, writeSignInBrowser, dropboxEnvironment } from './cloud_peer.mjs';
import { afterPaint, invoke, pressKeys, record, startOwnDriver, startSession, waitForEvents } from './harness.mjs';
import { startApache } from './webdav_peer.mjs';

const USER = 'quill';
const PASSWORD = 'moor pass';
const SHARE_FILES = {
  'top.txt': 'at the root',
  'projects/plan.txt': 'the plan',
  'projects/notes.md': '# notes',
  'projects/archive/old.txt': 'long ago',
  'projects/archive/older.txt': 'longer ago'
};

const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 20000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });

const rowNames = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-testid="file-list-scroll"] [data-testid="row-name"]')].map((e) => e.textContent.trim()));
const rowXPath = (name) => `//*[@role="row"][.//*[@data-testid="row-name"][normalize-space()="${name}"]]`;
const crumbs = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-testid="breadcrumb-segment"]')].map((e) => e.textContent.trim()));

/** Waits until the pane lists exactly these rows (".." aside), in any order. */
async function waitForRows(browser, names, what) {
  const wanted = [...names].sort();
  let seen = [];
  await until(
    browser,
    async () => {
      seen = (await rowNames(browser)).filter((n) => n !== '..').sort();
      return JSON.stringify(seen) === JSON.stringify(wanted);
    },
    `${what}: wanted ${wanted.join(', ')}`
  ).catch((failure) => {
    throw new Error(`${failure.message}; listed ${seen.join(', ')}`);
  });
}

/** The second line of a folder row, e.g. "3 files". */
const rowText = (browser, name) =>
  browser.execute(
    (xpath) => document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue?.textContent ?? '',
    rowXPath(name)
  );

/** Double-clicks a folder until the breadcrumb ends in it: a refresh may redraw the row between the clicks. */
async function enterFolder(browser, name) {
  await until(
    browser,
    async () => {
      if ((await crumbs(browser)).at(-1) === name) return true;
      const folder = await browser.$(rowXPath(name));
      if (await folder.isExisting()) await folder.doubleClick().catch(() => {});
      // Long enough for a loaded machine to list the folder, so a slow entry is not entered twice.
      return browser.waitUntil(async () => (await crumbs(browser)).at(-1) === name, { timeout: 5000, interval: 100 }).catch(() => false);
    },
    `did not enter ${name}`
  );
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

describe('the folders of a share in the window', () => {
  let browser;
  let apache;
  let shareId = null;
  before(async () => {
    apache = await startApache({ user: USER, password: PASSWORD, files: SHARE_FILES });
    browser = await startSession();
    await record(browser, 'cloud-sync-completed');
    const added = await invoke(browser, 'add_network_source', {
      protocol: 'webdav',
      config: { server_url: `http://127.0.0.1:${await apache.port}/dav/`, username: USER, allow_insecure: true },
      secrets: { password: PASSWORD },
      name: 'Nested share'
    });
    assert.ok(added.ok, `add_network_source: ${added.failure}`);
    assert.equal(added.value.type, 'success', JSON.stringify(added.value));
    shareId = added.value.source.id;
    await waitForEvents(browser, 'cloud-sync-completed', (p) => p.sourceId === shareId);
    // A start with the share in place lists it in the sidebar.
    await browser.deleteSession().catch(() => {});
    browser = await startSession();
    await afterPaint(browser);
  });
  after(async () => {
    if (browser) {
      await invoke(browser, 'save_tab_session', { tabs: [] }).catch(() => {});
      if (shareId !== null) await invoke(browser, 'remove_source', { id: shareId }).catch(() => {});
    }
    await browser?.deleteSession().catch(() => {});
    await apache?.stop();
  });

  it('enters nested folders, counts their files and leads back by the breadcrumb and Back', () =>
    withShotOnFailure(browser, 'share-nav', async () => {
      const entry = await browser.$('[data-testid="source-item"][data-source-name="Nested share"] .name');
      await entry.waitForDisplayed({ timeout: 10000 });
      await entry.click();
      await waitForRows(browser, ['projects', 'top.txt'], 'the share root');
      await until(browser, async () => (await rowText(browser, 'projects')).includes('4 files'), 'the projects row does not count its 4 files');
      await shot(browser, 'share-nav-root.png');

      await enterFolder(browser, 'projects');
      await waitForRows(browser, ['archive', 'notes.md', 'plan.txt'], 'inside projects');
      await until(browser, async () => (await rowText(browser, 'archive')).includes('2 files'), 'the archive row does not count its 2 files');
      await shot(browser, 'share-nav-projects.png');

      await enterFolder(browser, 'archive');
      await waitForRows(browser, ['old.txt', 'older.txt'], 'inside projects/archive');
      assert.deepEqual(await crumbs(browser), ['projects', 'archive']);

      // A new folder made here lands in this folder of the share.
      await (await browser.$(rowXPath('old.txt'))).click();
      pressKeys('ctrl+shift+n');
      const input = await browser.$('[data-testid="new-folder-input"]');
      await input.waitForDisplayed({ timeout: 5000 });
      await browser.pause(150);
      await browser.keys(['Backspace']);
      await browser.keys('Later'.split(''));
      await browser.keys(['Enter']);
      const made = path.join(apache.share, 'projects', 'archive', 'Later');
      await until(browser, () => fs.existsSync(made), 'the new folder did not reach projects/archive on the share', 30000);
      assert.ok(fs.statSync(made).isDirectory());
      await waitForRows(browser, ['Later', 'old.txt', 'older.txt'], 'the new folder among the rows');
      await shot(browser, 'share-nav-archive.png');

      // The breadcrumb's folder, then its root button.
      await (await browser.$('//*[@data-testid="breadcrumb-segment"][normalize-space()="projects"]')).click();
      await waitForRows(browser, ['archive', 'notes.md', 'plan.txt'], 'back in projects by the breadcrumb');
      await (await browser.$('[data-testid="breadcrumb"] button[title="Go to source root"]')).click();
      await waitForRows(browser, ['projects', 'top.txt'], 'back at the root by the breadcrumb');
      assert.deepEqual(await crumbs(browser), []);

      // Back returns to the folder left.
      await (await browser.$('button[aria-label="Back"]')).click();
      await waitForRows(browser, ['archive', 'notes.md', 'plan.txt'], 'projects again by Back');
      assert.deepEqual(await crumbs(browser), ['projects']);
      await shot(browser, 'share-nav-back.png');
    }));
});

describe('the folders of a Dropbox drive in the window', () => {
  let fake;
  let driver;
  let browser;
  let sourceName = null;
  before(async () => {
    fake = await startCloudFake();
    await fake.control('drive', {
      entries: [
        { path: '/Reports', folder: true },
        { path: '/Reports/q3.md', content: '# Q3' },
        { path: '/Reports/2024', folder: true },
        { path: '/Reports/2024/jan.md', content: 'january' },
        { path: '/notes.txt', content: 'shared notes' }
      ]
    });
    const home = fs.mkdtempSync(path.join(process.env.E2E_WORK, 'drive-nav-'));
    const env = { QUILLMOOR_DATA_DIR: path.join(home, 'catalogue'), ...dropboxEnvironment(fake, writeSignInBrowser(home)) };
    driver = await startOwnDriver(env);
    browser = await startSession({ port: driver.port });
    await afterPaint(browser);
    await record(browser, 'cloud-sync-completed');
    const connected = await invoke(browser, 'connect_dropbox');
    assert.ok(connected.ok, `connect_dropbox: ${connected.failure}`);
    sourceName = connected.value.name;
    await waitForEvents(browser, 'cloud-sync-completed', (p) => p.sourceId === connected.value.id);
    // A start with the drive in place lists it in the sidebar.
    await browser.deleteSession().catch(() => {});
    browser = await startSession({ port: driver.port });
    await afterPaint(browser);
  });
  after(async () => {
    if (browser) {
      await invoke(browser, 'save_tab_session', { tabs: [] }).catch(() => {});
      const listed = await invoke(browser, 'list_sources').catch(() => ({}));
      for (const s of listed.value ?? []) if (s.type === 'cloud') await invoke(browser, 'remove_source', { id: s.id }).catch(() => {});
    }
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
    await fake?.stop();
  });

  it('enters nested folders, counts their files and leads back by the breadcrumb', () =>
    withShotOnFailure(browser, 'drive-nav', async () => {
      const entry = await browser.$(`[data-testid="source-item"][data-source-name="${sourceName}"] .name`);
      await entry.waitForDisplayed({ timeout: 10000 });
      await entry.click();
      await waitForRows(browser, ['notes.txt', 'Reports'], 'the drive root');
      await until(browser, async () => (await rowText(browser, 'Reports')).includes('2 files'), 'the Reports row does not count its 2 files');

      await enterFolder(browser, 'Reports');
      await waitForRows(browser, ['2024', 'q3.md'], 'inside Reports');
      await enterFolder(browser, '2024');
      await waitForRows(browser, ['jan.md'], 'inside Reports/2024');
      assert.deepEqual(await crumbs(browser), ['Reports', '2024']);
      await shot(browser, 'drive-nav-deep.png');

      await (await browser.$('//*[@data-testid="breadcrumb-segment"][normalize-space()="Reports"]')).click();
      await waitForRows(browser, ['2024', 'q3.md'], 'back in Reports by the breadcrumb');
      await (await browser.$('[data-testid="breadcrumb"] button[title="Go to source root"]')).click();
      await waitForRows(browser, ['notes.txt', 'Reports'], 'back at the root by the breadcrumb');
    }));
});
