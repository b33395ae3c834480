// Content search over a local folder and a connected Dropbox account at once:
// the local hit from the desktop's index and the account's hit from its
// provider's search (the loopback fake) are listed side by side, in the
// window and in an assistant's "search" through the MCP SDK.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, describe, it } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { addIndexedSource, invoke, pressKeys, startOwnDriver, startSession } from './harness.mjs';
import { minerFolderRoot as buildDir, minerSettingsFile as keyfile, startMiner, writeMinerSettings } from './tracker_miner.mjs';

const repo = path.resolve(import.meta.dirname, '..', '..');
const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 20000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });
const testId = (browser, id) => browser.$(`[data-testid="${id}"]`);
const CLOUD_FILE = '/Field/quillfinch sightings.txt';

/** The loopback fake of the providers; resolves its base URL once it listens. */
function startCloudFake() {
  const child = spawn('python3', [path.join(repo, 'tests/peers/cloud_fake.py'), '--port', '0'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const lines = readline.createInterface({ input: child.stdout });
  const listening = new Promise((resolve, reject) => {
    lines.once('line', (line) => (line.startsWith('PORT ') ? resolve(`http://127.0.0.1:${line.slice(5)}`) : reject(new Error(line))));
    child.once('exit', () => reject(new Error('the cloud fake ended')));
  });
  return { child, listening };
}

async function control(base, route, body) {
  const answer = await fetch(base + route, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  assert.equal(answer.status, 200, `${route} refused`);
}

/** Real key presses of X into the focused field: the driver's own typing loses Shift. */
function typeText(text) {
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', window, 'type', '--delay', '30', text]);
}

// The sign-in's loopback port is fixed: another run may hold it for a moment.
async function connectAccount(browser, command) {
  let last;
  for (let attempt = 0; attempt < 5; attempt++) {
    last = await invoke(browser, command);
    if (last.ok) return last.value;
    await new Promise((done) => setTimeout(done, 3000));
  }
  throw new Error(`${command} against the fake failed: ${JSON.stringify(last)}`);
}

async function untickSource(browser, name) {
  const panel = await testId(browser, 'source-filter-panel');
  if (!(await panel.isDisplayed().catch(() => false))) await (await testId(browser, 'source-filter-button')).click();
  const box = await browser.$(`//div[@data-testid="source-filter-panel"]//label[.//span[text()="${name}"]]//input`);
  await box.waitForDisplayed({ timeout: 5000 });
  if (await box.isSelected()) await box.click();
}

async function tickSource(browser, name) {
  const panel = await testId(browser, 'source-filter-panel');
  if (!(await panel.isDisplayed().catch(() => false))) await (await testId(browser, 'source-filter-button')).click();
  const box = await browser.$(`//div[@data-testid="source-filter-panel"]//label[.//span[text()="${name}"]]//input`);
  await box.waitForDisplayed({ timeout: 5000 });
  if (!(await box.isSelected())) await box.click();
}

describe('content search over a local folder and a cloud account', () => {
  let browser;
  let driver;
  let fake;
  let folder;
  let miner;
  const added = [];

  before(async () => {
    fake = startCloudFake();
    const base = await fake.listening;
    await control(base, '/_fake/drive', {
      entries: [
        { path: '/Field', folder: true },
        { path: CLOUD_FILE, content: 'A quillfinch on the Dropbox side.', id: 'id:sightings' },
        { path: '/Field/weather.txt', content: 'Rain.' }
      ]
    });
    driver = await startOwnDriver({
      QUILLMOOR_TEST_DROPBOX_AUTH: base,
      QUILLMOOR_TEST_DROPBOX_API: base,
      QUILLMOOR_TEST_DROPBOX_CONTENT: base,
      QUILLMOOR_TEST_MS_LOGIN: base,
      QUILLMOOR_TEST_GRAPH: `${base}/v1.0`,
      QUILLMOOR_TEST_BROWSER: path.join(repo, 'tests/peers/test_browser.sh'),
      QUILLMOOR_DROPBOX_APP_KEY: 'fakeappkey12345',
      QUILLMOOR_ONEDRIVE_CLIENT_ID: '00000000-0000-0000-0000-0000000000aa'
    });
    browser = await startSession({ port: driver.port });

    folder = fs.mkdtempSync(path.join(buildDir, 'e2e-cloud-search-'));
    fs.writeFileSync(path.join(folder, 'river-notes.txt'), 'Saw a quillfinch by the river.\n');
    if (!fs.existsSync(keyfile)) writeMinerSettings();
    miner = await startMiner();
    added.push(await addIndexedSource(browser, folder, { name: 'Field' }));
    added.push(await connectAccount(browser, 'connect_dropbox'));
  });

  after(async () => {
    if (browser) {
      for (const source of added) await invoke(browser, 'remove_source', { id: source.id });
      await invoke(browser, 'save_tab_session', { tabs: [] });
    }
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
    await miner?.stop();
    fake?.child.kill();
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  it('lists the cloud hit beside the local one', async () => {
    await until(browser, async () => (await invoke(browser, 'search_health')).value?.status === 'Ready', 'the miner never answered', 60000);
    const cloudName = added[1].name;
    await tickSource(browser, 'Field');
    await tickSource(browser, cloudName);
    pressKeys('Escape');

    await (await testId(browser, 'content-search-toggle')).click();
    await until(browser, () => browser.execute(() => document.activeElement?.dataset.testid === 'content-search-input'), 'the content field never took the focus');
    typeText('quillfinch');
    const local = path.join(folder, 'river-notes.txt');
    const rows = () =>
      browser.execute(() =>
        [...document.querySelectorAll('[data-testid="search-result-row"]')].map((r) => ({
          path: r.dataset.path,
          text: r.textContent,
          cloud: !!r.querySelector('.lucide-cloud')
        }))
      );
    const answered = () => browser.execute(() => !!document.querySelector('[data-testid="search-result-count"], [data-testid="search-empty-state"]'));
    // The miner indexes the new folder in its own time: search again until it has.
    let lastShown = [];
    await browser
      .waitUntil(
        async () => {
          pressKeys('Return');
          await until(browser, answered, 'the search never finished');
          // The cloud hit arrives after the answer, by event.
          const both = async () => {
            lastShown = (await rows()).map((r) => r.path);
            return lastShown.includes(local) && lastShown.includes(CLOUD_FILE);
          };
          return browser.waitUntil(both, { timeout: 5000, interval: 200 }).catch(() => false);
        },
        { timeout: 180000, interval: 1000 }
      )
      .catch(() => {
        const missing = [local, CLOUD_FILE].filter((hit) => !lastShown.includes(hit));
        throw new Error(`the local and the cloud hit never showed together: missing ${missing.join(', ')}; shown ${JSON.stringify(lastShown)}`);
      });
    await shot(browser, 'cloud-content-search.png');

    assert.match(await (await testId(browser, 'search-result-count')).getText(), /^2 results$/);
    // The filter bar's count (the source filter is on) counts the same rows, not the folder's files.
    assert.equal(await (await testId(browser, 'file-count')).getText(), '2 results');
    const shown = await rows();
    const cloud = shown.find((r) => r.path === CLOUD_FILE);
    const mine = shown.find((r) => r.path === local);
    assert.ok(cloud.cloud, 'the cloud hit carries the cloud icon');
    assert.ok(!mine.cloud, 'the local hit carries none');
    assert.match(cloud.text, /quillfinch sightings\.txt/);
    // No line says a provider failed or is still searching.
    const cloudLines = () => browser.execute(() => [...document.querySelectorAll('.cloud-line')].map((e) => e.textContent.trim()));
    assert.deepEqual(await cloudLines(), []);

    // The provider refuses the next search: the local hit stays and a line says why the account's is missing.
    await control(await fake.listening, '/_fake/script', [{ method: 'POST', path: '/2/files/search_v2', status: 429, body: '' }]);
    pressKeys('Return');
    const refused = 'Dropbox search unavailable \u2014 Dropbox rate limited';
    await until(browser, async () => (await cloudLines()).includes(refused), 'the failed account was never shown');
    assert.deepEqual(await cloudLines(), [refused]);
    assert.deepEqual((await rows()).map((r) => r.path), [local]);
    assert.equal(await (await testId(browser, 'file-count')).getText(), '1 result');
    await shot(browser, 'cloud-content-search-refused.png');
    pressKeys('Escape');
  });

  it('shows a failed OneDrive search the way a failed Dropbox search is shown, in the provider\'s words', async () => {
    // Named apart from the Dropbox account (the fake's one user), so that the source filter tells them apart.
    const user = { id: '48d31887-5fad-4d73-a9f5-3c356e68a038', displayName: 'Harbour Drive', userPrincipalName: 'fake.user@example.com' };
    await control(await fake.listening, '/_fake/script', [{ method: 'GET', path: '/v1.0/me', json: user, times: 10 }]);
    const onedrive = await connectAccount(browser, 'connect_onedrive');
    assert.equal(onedrive.name, 'Harbour Drive');
    try {
      await untickSource(browser, added[1].name);
      await tickSource(browser, onedrive.name);
      pressKeys('Escape');
      if ((await (await testId(browser, 'content-search-toggle')).getAttribute('aria-pressed')) !== 'true')
        await (await testId(browser, 'content-search-toggle')).click();
      const input = await testId(browser, 'content-search-input');
      await input.click();
      if ((await input.getValue()) !== 'quillfinch') {
        await browser.execute(() => document.querySelector('[data-testid="content-search-input"]').select());
        typeText('quillfinch');
      }
      const refusal = { error: { code: 'invalidRequest', message: 'Invalid request', innerError: { date: '2026-01-01T00:00:00' } } };
      await control(await fake.listening, '/_fake/script', [
        { method: 'GET', path: "/v1.0/me/drive/root/search(q='quillfinch')", status: 400, json: refusal }
      ]);
      pressKeys('Return');
      const cloudLines = () => browser.execute(() => [...document.querySelectorAll('.cloud-line')].map((e) => e.textContent.trim()));
      const refused = 'OneDrive search unavailable \u2014 API error: API error (400): Invalid request';
      await until(browser, async () => (await cloudLines()).includes(refused), 'the failed OneDrive search was never shown');
      assert.deepEqual(await cloudLines(), [refused]);
      await shot(browser, 'cloud-content-search-onedrive-refused.png');
      pressKeys('Escape');
    } finally {
      await invoke(browser, 'remove_source', { id: onedrive.id });
    }
  });

  it('merges the cloud hit into an assistant\'s content search', async () => {
    assert.deepEqual(await invoke(browser, 'set_mcp_server_enabled', { value: true }), { ok: true, value: null });
    const client = new Client({ name: 'e2e', version: '1.0.0' });
    try {
      await client.connect(new StdioClientTransport({ command: process.env.QUILLMOOR_BINARY, args: ['--mcp'], env: process.env }));
      const result = await client.callTool({ name: 'search', arguments: { mode: 'content', query: 'quillfinch' } });
      assert.equal(result.isError ?? false, false, JSON.stringify(result));
      const answer = JSON.parse(result.content[0].text);
      assert.deepEqual(answer.cloud_errors, []);
      const cloud = answer.hits.find((h) => h.path === CLOUD_FILE);
      assert.deepEqual(cloud, {
        path: CLOUD_FILE,
        source_id: String(added[1].id),
        match_type: 'Filename',
        modified_at: 1709287200,
        size: 33,
        snippet: null,
        remote_id: 'id:sightings'
      });
      assert.ok(answer.hits.some((h) => h.path === path.join(folder, 'river-notes.txt')), JSON.stringify(answer.hits));
    } finally {
      await client.close().catch(() => {});
      await invoke(browser, 'set_mcp_server_enabled', { value: false });
    }
  });
});
