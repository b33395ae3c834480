// The program killed outright during the first index of a large folder, then
// started again: the catalogue opens consistent, the source is not left
// busy, and the start-up synchronisation brings it up to date.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import { invoke, makeFolder, record, recorded, startSession, waitForEvents } from './harness.mjs';

const FOLDERS = 100;
const FILES_PER_FOLDER = 1000;
const catalogue = path.join(process.env.XDG_DATA_HOME, 'com.quillmoor', 'quillmoor.db');

function writeTree(root) {
  for (let d = 0; d < FOLDERS; d += 1) {
    const folder = path.join(root, `d${d}`);
    fs.mkdirSync(folder);
    for (let f = 0; f < FILES_PER_FOLDER; f += 1) fs.writeFileSync(path.join(folder, `f${f}`), '');
  }
}

// The program this run's driver started: our binary with this run's private
// work folder in its environment.
function programPid() {
  const binary = fs.realpathSync(process.env.QUILLMOOR_BINARY);
  const marker = `E2E_WORK=${process.env.E2E_WORK}`;
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
      if (fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(marker)) return Number(entry);
    } catch {
      // a process that ended meanwhile, or one of another user
    }
  }
  throw new Error('the program under test was not found');
}

function query(sql) {
  return execFileSync('sqlite3', ['-readonly', catalogue, sql]).toString().trim();
}

describe('a first index cut short by SIGKILL', () => {
  let browser;
  after(async () => {
    await browser?.deleteSession().catch(() => {});
  });

  it('leaves a catalogue that the next start repairs', async () => {
    const root = makeFolder('huge');
    writeTree(root);
    browser = await startSession();
    await record(browser, 'indexing-progress');
    await record(browser, 'indexing-complete');
    const added = await invoke(browser, 'add_local_source', { path: root });
    assert.equal(added.value?.type, 'success', JSON.stringify(added));
    const id = added.value.source.id;
    await waitForEvents(browser, 'indexing-progress', (p) => p.sourceId === id && p.filesDiscovered >= 2000);
    assert.equal((await recorded(browser, 'indexing-complete')).length, 0, 'the index was still running');
    const pid = programPid();
    process.kill(pid, 'SIGKILL');
    await browser.deleteSession().catch(() => {});
    browser = undefined;

    // The catalogue as the killed program left it: every count equals its rows.
    const mismatched = query(
      'SELECT COUNT(*) FROM sources s WHERE s.file_count != (SELECT COUNT(*) FROM files f WHERE f.source_id = s.id)'
    );
    assert.equal(mismatched, '0');
    const rowsLeft = Number(query(`SELECT COUNT(*) FROM files WHERE source_id = ${id}`));
    assert.ok(rowsLeft < FOLDERS * FILES_PER_FOLDER, `${rowsLeft} rows: the kill came too late`);

    browser = await startSession();
    await browser.setTimeout({ script: 240000 });
    const listed = (await invoke(browser, 'list_sources')).value.find((s) => s.id === id);
    assert.notEqual(listed.syncStatus, 'syncing');
    assert.equal(listed.lastSyncedAt, null, 'an unfinished index recorded no run');
    const synced = await invoke(browser, 'startup_sync');
    assert.ok(synced.ok, synced.failure);
    assert.ok(synced.value.sourcesSynced >= 1, JSON.stringify(synced.value));
    assert.equal(synced.value.sourcesFailed, 0);

    const after = (await invoke(browser, 'list_sources')).value.find((s) => s.id === id);
    assert.equal(after.fileCount, FOLDERS * FILES_PER_FOLDER);
    assert.equal(after.syncStatus, 'idle');
    assert.equal(query(`SELECT COUNT(*) FROM files WHERE source_id = ${id}`), String(FOLDERS * FILES_PER_FOLDER));
    await invoke(browser, 'remove_source', { id });
  });
});
