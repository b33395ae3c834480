// The program killed outright during the first index of a large folder, then
// started again: the catalogue opens consistent, the source is not left
// busy, and the start-up synchronisation brings it up to date.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import {
  addIndexedSource,
  invoke,
  makeFolder,
  programPid,
  record,
  recorded,
  startSession,
  waitForEvents,
} from './harness.mjs';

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

function pause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function until(condition, what, timeout = 60000) {
  for (const started = Date.now(); !condition(); await pause(20)) {
    if (Date.now() - started > timeout) throw new Error(`${what} never happened`);
  }
}

// The program killed outright in the middle of a batch rename, then started
// again: the batch is finished from its record, so the start-up refresh
// finds every file under its new name with its id and tag.
describe('a batch rename cut short by SIGKILL', () => {
  const COUNT = 20000;
  let browser;
  let tagId;
  after(async () => {
    // The catalogue is shared with the courses after this one, which count the tags.
    if (browser && tagId !== undefined) await invoke(browser, 'delete_tag', { tagId }).catch(() => {});
    await browser?.deleteSession().catch(() => {});
  });

  it('is finished at the next start: ids and tags stay with the files and undo works', async () => {
    const root = makeFolder('renames');
    for (let i = 0; i < COUNT; i += 1) fs.writeFileSync(path.join(root, `f${i}.txt`), '');
    browser = await startSession();
    await browser.setTimeout({ script: 240000 });
    const source = await addIndexedSource(browser, root);
    const ids = query(`SELECT id FROM files WHERE source_id = ${source.id} ORDER BY id`).split('\n').map(Number);
    assert.equal(ids.length, COUNT);
    const tag = await invoke(browser, 'create_tag', { name: 'kept' });
    tagId = tag.value.id;
    assert.ok((await invoke(browser, 'apply_tags', { fileIds: ids, tagIds: [tag.value.id] })).ok);

    const renames = ids.map((id) => ({ fileId: id, newName: `renamed-${id}.txt` }));
    const running = invoke(browser, 'batch_rename', { renames }).catch(() => null);
    const renamedNow = () => fs.readdirSync(root).filter((name) => name.startsWith('renamed-')).length;
    await until(() => query('SELECT COUNT(*) FROM batch_rename_progress') === '1', 'the batch starting');
    await until(() => renamedNow() > 0, 'a first rename');
    process.kill(programPid(), 'SIGKILL');
    await running;
    await browser.deleteSession().catch(() => {});
    browser = undefined;
    const renamedOnDisk = renamedNow();
    assert.ok(renamedOnDisk < COUNT, 'the kill came too late');

    browser = await startSession();
    await browser.setTimeout({ script: 240000 });
    const synced = await invoke(browser, 'startup_sync');
    assert.ok(synced.ok, synced.failure);
    await until(() => query('SELECT COUNT(*) FROM batch_rename_progress') === '0', 'the batch finishing');
    const kept = `SELECT COUNT(*) FROM files WHERE source_id = ${source.id} AND name = 'renamed-' || id || '.txt'`;
    assert.equal(query(kept), String(COUNT));
    assert.equal(query(`SELECT COUNT(*) FROM files WHERE source_id = ${source.id}`), String(COUNT));
    assert.equal(query('SELECT COUNT(*) FROM file_tags'), String(COUNT));
    assert.equal(renamedNow(), COUNT);

    const undoId = query('SELECT id FROM batch_rename_undo');
    const undone = await invoke(browser, 'undo_batch_rename', { undoId });
    assert.equal(undone.value?.type, 'success', JSON.stringify(undone));
    assert.equal(undone.value.filesProcessed, COUNT);
    assert.ok(fs.existsSync(path.join(root, `f${COUNT - 1}.txt`)));
    await invoke(browser, 'remove_source', { id: source.id });
  });
});

// The program killed outright while copying a large file: nothing is left
// under the copy's final name, and the next start removes the partial copy.
describe('a copy cut short by SIGKILL', () => {
  const MB = 1024 * 1024;
  let browser;
  after(async () => {
    await browser?.deleteSession().catch(() => {});
  });

  it('leaves no partial file under the final name, and the leftover goes at the next start', async () => {
    const root = makeFolder('copies', { 'out/.keep': '' });
    const chunk = Buffer.alloc(8 * MB, 7);
    const big = fs.openSync(path.join(root, 'big.bin'), 'w');
    for (let i = 0; i < 75; i += 1) fs.writeSync(big, chunk);
    fs.closeSync(big);
    browser = await startSession();
    await browser.setTimeout({ script: 240000 });
    const source = await addIndexedSource(browser, root);
    const id = Number(query(`SELECT id FROM files WHERE source_id = ${source.id} AND name = 'big.bin'`));
    const out = path.join(root, 'out');
    const leftovers = () => fs.readdirSync(out).filter((name) => name.includes('.quillmoor-part-'));

    const running = invoke(browser, 'copy_files_to', { fileIds: [id], destination: { type: 'local', path: out } }).catch(
      () => null
    );
    await until(() => leftovers().length > 0, 'the copy starting');
    process.kill(programPid(), 'SIGKILL');
    await running;
    await browser.deleteSession().catch(() => {});
    browser = undefined;
    assert.equal(fs.existsSync(path.join(out, 'big.bin')), false, 'a partial file under the final name');
    assert.equal(leftovers().length, 1, 'the kill came too late');

    browser = await startSession();
    await until(() => leftovers().length === 0, 'the partial copy going');
    assert.equal(query(`SELECT COUNT(*) FROM files WHERE name LIKE '%quillmoor-part%'`), '0');
    await invoke(browser, 'remove_source', { id: source.id });
  });
});
