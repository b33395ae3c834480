// Content search through the real window: the page registers a folder as a
// search source, Tracker's files miner (started here on the session's bus,
// with the program's settings) indexes it, and "content_search" finds a word
// written inside a file there, attributed to that source. A local source
// stays searchable after the program restarts, for the page and for an
// assistant's "search" in content mode.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { addIndexedSource, invoke, processGone, startSession } from './harness.mjs';
import { endOwners as endMiners, minerFolderRoot as buildDir, minerSettingsFile as keyfile, startMiner, writeMinerSettings } from './tracker_miner.mjs';

const endpointFile = path.join(process.env.XDG_DATA_HOME, 'com.quillmoor', 'mcp-endpoint.json');

// The miner indexes in its own time, slowly on a busy machine: a generous bound.
async function until(check, what, timeout = 180000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} did not happen within ${timeout / 1000}s`);
    await new Promise((done) => setTimeout(done, 500));
  }
}

describe('content search', () => {
  let browser;
  let folder;
  let miner;
  let sourceFolder;
  before(async () => {
    writeMinerSettings();
    await endMiners();
    folder = fs.mkdtempSync(path.join(buildDir, 'e2e-search-'));
    fs.writeFileSync(path.join(folder, 'notes.txt'), 'A glimmerwort grows in the margin.\n');
    browser = await startSession();
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await miner?.stop();
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
    if (sourceFolder) fs.rmSync(sourceFolder, { recursive: true, force: true });
  });

  it('reports the miner as degraded until it runs, then ready', async () => {
    const stopped = await invoke(browser, 'search_health');
    assert.equal(stopped.ok, true, stopped.failure);
    assert.equal(stopped.value.status, 'Degraded');
    assert.match(stopped.value.reason, /Tracker/);

    miner = await startMiner();
    const ready = await until(async () => {
      const health = await invoke(browser, 'search_health');
      return health.value?.status === 'Ready' && health;
    }, 'the miner answering');
    assert.deepEqual(ready.value, { status: 'Ready' });
  });

  it('finds a word inside a file of a registered source, attributed to it', async () => {
    const registered = await invoke(browser, 'register_search_source', { sourceId: '12', rootPath: folder });
    assert.deepEqual(registered, { ok: true, value: null });
    // Start-up registered the other tests' local sources too, so the folder is one entry of the list.
    assert.match(fs.readFileSync(keyfile, 'utf8'), new RegExp(`index-recursive-directories=\\[[^\\]]*'${folder}'`));

    const answer = await until(async () => {
      const searched = await invoke(browser, 'content_search', { query: 'glimmerwort', scopePaths: [folder] });
      assert.equal(searched.ok, true, searched.failure);
      return searched.value.results.length > 0 && searched.value;
    }, 'the word being found');
    assert.equal(answer.results.length, 1);
    assert.deepEqual(
      { ...answer.results[0], modified_at: 0 },
      {
        path: path.join(folder, 'notes.txt'),
        source_id: '12',
        match_type: 'Content',
        modified_at: 0,
        size: fs.statSync(path.join(folder, 'notes.txt')).size,
        snippet: null,
        remote_id: null
      }
    );
    assert.equal(answer.local_timed_out, false);
    assert.deepEqual(answer.cloud_providers, []);
    assert.ok(answer.search_id >= 1);
  });

  it('takes the folder it added off the miner when the source is removed', async () => {
    const removed = await invoke(browser, 'remove_search_source', { sourceId: '12' });
    assert.deepEqual(removed, { ok: true, value: null });
    assert.doesNotMatch(fs.readFileSync(keyfile, 'utf8'), new RegExp(folder));
  });

  it('keeps a local source searchable after a restart, for the page and for assistants', async () => {
    sourceFolder = fs.mkdtempSync(path.join(buildDir, 'e2e-restart-'));
    const plan = path.join(sourceFolder, 'plan.txt');
    fs.writeFileSync(plan, 'The quibblethorn hedge needs trimming.\n');
    const source = await addIndexedSource(browser, sourceFolder, { name: 'Plans' });
    const sourceId = String(source.id);
    const foundIn = (answer) => answer.value?.results.find((hit) => hit.path === plan);
    const search = () => invoke(browser, 'content_search', { query: 'quibblethorn', scopePaths: [sourceFolder] });
    const first = await until(async () => foundIn(await search()), 'the word being found');
    assert.equal(first.source_id, sourceId);

    // The server's endpoint file names the process, so the restart waits for it to end.
    assert.deepEqual(await invoke(browser, 'set_mcp_server_enabled', { value: true }), { ok: true, value: null });
    const { pid } = JSON.parse(fs.readFileSync(endpointFile, 'utf8'));
    await browser.deleteSession().catch(() => {});
    await processGone(pid);
    browser = await startSession();

    // Start-up registers the stored sources again in the background.
    const again = await until(async () => {
      const hit = foundIn(await search());
      return hit?.source_id === sourceId && hit;
    }, 'the hit being attributed to its source after the restart', 30000);
    assert.equal(again.match_type, 'Content');

    const client = new Client({ name: 'e2e-content', version: '1.0.0' });
    await until(() => fs.existsSync(endpointFile) && JSON.parse(fs.readFileSync(endpointFile, 'utf8')).pid !== pid, 'the MCP server starting');
    await client.connect(new StdioClientTransport({ command: process.env.QUILLMOOR_BINARY, args: ['--mcp'], env: process.env }));
    try {
      const result = await client.callTool({
        name: 'search',
        arguments: { mode: 'content', query: 'quibblethorn', source_ids: [source.id], sort_by: 'name' }
      });
      assert.equal(result.isError, false, result.content[0].text);
      const answer = JSON.parse(result.content[0].text);
      assert.deepEqual(answer.cloud_errors, []);
      assert.deepEqual(
        answer.hits.map((hit) => [hit.path, hit.source_id, hit.match_type]),
        [[plan, sourceId, 'Content']]
      );
    } finally {
      await client.close().catch(() => {});
      await invoke(browser, 'set_mcp_server_enabled', { value: false });
    }

    // Removal after the restart still takes off the folder that adding it put on the miner's list.
    assert.deepEqual(await invoke(browser, 'remove_source', { id: source.id }), { ok: true, value: null });
    assert.doesNotMatch(fs.readFileSync(keyfile, 'utf8'), new RegExp(sourceFolder));
  });
});
