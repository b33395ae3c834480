// Content search through the real window: the page registers a folder as a
// search source, Tracker's files miner (started here on the session's bus,
// with the program's settings) indexes it, and "content_search" finds a word
// written inside a file there, attributed to that source.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { invoke, startSession } from './harness.mjs';

// The miner ignores the temporary folder, so the indexed folder lives in the build tree.
const buildDir = path.resolve(path.dirname(process.env.QUILLMOOR_BINARY));
const keyfile = path.join(process.env.XDG_CONFIG_HOME, 'glib-2.0', 'settings', 'keyfile');

function writeMinerSettings() {
  fs.mkdirSync(path.dirname(keyfile), { recursive: true });
  fs.writeFileSync(
    keyfile,
    [
      '[org/freedesktop/tracker/miner/files]',
      'index-recursive-directories=@as []',
      'index-single-directories=@as []',
      'index-applications=false',
      'initial-sleep=0',
      ''
    ].join('\n')
  );
}

function startMiner() {
  const env = { ...process.env, GSETTINGS_BACKEND: 'keyfile' };
  return ['/usr/libexec/tracker-miner-fs-3', '/usr/libexec/tracker-extract-3'].map((program) =>
    spawn(program, [], { env, stdio: 'ignore' })
  );
}

async function until(check, what, timeout = 90000) {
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
  let miner = [];
  before(async () => {
    writeMinerSettings();
    folder = fs.mkdtempSync(path.join(buildDir, 'e2e-search-'));
    fs.writeFileSync(path.join(folder, 'notes.txt'), 'A glimmerwort grows in the margin.\n');
    browser = await startSession();
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
    for (const child of miner) child.kill('SIGTERM');
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  it('reports the miner as degraded until it runs, then ready', async () => {
    const stopped = await invoke(browser, 'search_health');
    assert.equal(stopped.ok, true, stopped.failure);
    assert.equal(stopped.value.status, 'Degraded');
    assert.match(stopped.value.reason, /Tracker/);

    miner = startMiner();
    const ready = await until(async () => {
      const health = await invoke(browser, 'search_health');
      return health.value?.status === 'Ready' && health;
    }, 'the miner answering');
    assert.deepEqual(ready.value, { status: 'Ready' });
  });

  it('finds a word inside a file of a registered source, attributed to it', async () => {
    const registered = await invoke(browser, 'register_search_source', { sourceId: '12', rootPath: folder });
    assert.deepEqual(registered, { ok: true, value: null });
    assert.match(fs.readFileSync(keyfile, 'utf8'), new RegExp(`index-recursive-directories=\\['${folder}'\\]`));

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
});
