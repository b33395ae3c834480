// A local source is watched from start-up: files created, renamed and deleted
// in its folder reach the page as "file-changes", and handing each event back
// with "batch_sync_file_changes" leaves the catalogue listing what the folder
// holds.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { invoke, record, recorded, startSession } from './harness.mjs';

const SOURCE_ID = 4242;
const catalogue = path.join(process.env.XDG_DATA_HOME, 'com.quillmoor', 'quillmoor.db');
const root = path.join(process.env.E2E_WORK, 'watched');

// The catalogue is the program's own: a first start creates it, and the
// source row is added while no program has it open.
async function addLocalSource() {
  if (!fs.existsSync(catalogue)) await (await startSession()).deleteSession().catch(() => {});
  fs.rmSync(root, { recursive: true, force: true });
  fs.mkdirSync(root, { recursive: true });
  const sql = `INSERT OR REPLACE INTO sources (id, type, name, path, created_at) VALUES (${SOURCE_ID}, 'local', 'Watched', '${root}', 0);`;
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', catalogue, sql]);
}

// Every change reported so far, as "type path relative to the root".
async function reported(browser) {
  const events = await recorded(browser, 'file-changes');
  return events.flatMap((e) => e.payload.changes.map((c) => `${c.changeType} ${path.relative(root, c.path)}`));
}

async function waitForChanges(browser, expected) {
  await browser.waitUntil(async () => {
    const seen = await reported(browser);
    return expected.every((line) => seen.includes(line));
  }, { timeout: 15000, timeoutMsg: `changes never reported: ${expected.join(', ')}` });
}

describe('a watched local source', () => {
  let browser;
  let applied = 0;

  // Hands the events not handed back yet to the catalogue, in order.
  async function applyReported() {
    const events = await recorded(browser, 'file-changes');
    for (; applied < events.length; applied++) {
      const { folderId, changes } = events[applied].payload;
      assert.equal(folderId, SOURCE_ID);
      const answer = await invoke(browser, 'batch_sync_file_changes', {
        sourceId: SOURCE_ID,
        changes: changes.map(({ path: p, changeType }) => ({ path: p, changeType }))
      });
      assert.equal(answer.ok, true, answer.failure);
    }
  }

  async function listing(folder) {
    const answer = await invoke(browser, 'get_folder_contents', { sourceId: SOURCE_ID, folderPath: folder });
    assert.equal(answer.ok, true, answer.failure);
    return { files: answer.value.files.map((f) => f.name), subfolders: answer.value.subfolders };
  }

  // What a walk of the folder finds, in the listing's shape.
  function onDisk(folder) {
    const entries = fs.readdirSync(folder, { withFileTypes: true });
    const names = (isDir) => entries.filter((e) => e.isDirectory() === isDir).map((e) => e.name).sort();
    return { files: names(false), subfolders: names(true) };
  }

  before(async () => {
    await addLocalSource();
    browser = await startSession();
    await record(browser, 'file-changes');
    await record(browser, 'source-counts-changed');
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
  });

  it('reports new files and folders, and the catalogue takes them in', async () => {
    fs.writeFileSync(path.join(root, 'a.txt'), 'first');
    fs.mkdirSync(path.join(root, 'sub'));
    fs.writeFileSync(path.join(root, 'sub', 'b.txt'), 'second');
    await waitForChanges(browser, ['modified a.txt', 'dir_created sub', 'modified sub/b.txt']);
    await applyReported();
    assert.deepEqual(await listing(root), onDisk(root));
    assert.deepEqual(await listing(path.join(root, 'sub')), { files: ['b.txt'], subfolders: [] });
    const counts = await recorded(browser, 'source-counts-changed');
    assert.deepEqual(counts.at(-1).payload, { sourceId: SOURCE_ID, fileCount: 2 });
  });

  it('reports a rename and a deletion, and the catalogue follows', async () => {
    fs.renameSync(path.join(root, 'a.txt'), path.join(root, 'c.txt'));
    fs.rmSync(path.join(root, 'sub', 'b.txt'));
    await waitForChanges(browser, ['deleted a.txt', 'modified c.txt', 'deleted sub/b.txt']);
    await applyReported();
    assert.deepEqual(await listing(root), onDisk(root));
    assert.deepEqual(await listing(root), { files: ['c.txt'], subfolders: ['sub'] });
    assert.deepEqual(await listing(path.join(root, 'sub')), onDisk(path.join(root, 'sub')));
    const counts = await recorded(browser, 'source-counts-changed');
    assert.deepEqual(counts.at(-1).payload, { sourceId: SOURCE_ID, fileCount: 1 });
  });

  it('refuses a path outside the source', async () => {
    const answer = await invoke(browser, 'batch_sync_file_changes', {
      sourceId: SOURCE_ID,
      changes: [{ path: '/etc/passwd', changeType: 'modified' }]
    });
    assert.equal(answer.ok, false);
    assert.match(answer.failure, /Failed to sync file changes: \/etc\/passwd is not inside the folder of source 4242/);
  });
});
