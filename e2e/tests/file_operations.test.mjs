import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { invoke, record, recorded, startSession } from './harness.mjs';

// A local source on disk (the freedesktop Trash refuses memory file
// systems) whose files reach the catalogue through the import command.
const work = process.env.E2E_WORK;
const root = path.join(work, 'Library');
const outside = path.join(work, 'outside');
const catalogue = path.join(process.env.XDG_DATA_HOME, 'com.quillmoor', 'quillmoor.db');

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

function registerSource() {
  const sql = `INSERT INTO sources (type, name, path, created_at) VALUES ('local', 'Library', '${root}', strftime('%s'))`;
  execFileSync('sqlite3', [catalogue, sql]);
}

async function answer(browser, command, args) {
  const reply = await invoke(browser, command, args);
  assert.equal(reply.ok, true, `${command}: ${reply.failure}`);
  return reply.value;
}

// The catalogue's view of some paths: the row id of each, or undefined.
async function rowsAt(browser, paths) {
  const rows = await answer(browser, 'get_file_ids_by_paths_cmd', { paths });
  return paths.map((p) => rows.find((r) => r.path === p)?.id);
}

describe('file operations on a local source', () => {
  let browser;
  before(async () => {
    browser = await startSession();
    fs.mkdirSync(path.join(root, 'in'), { recursive: true });
    fs.mkdirSync(path.join(root, 'out'), { recursive: true });
    write(path.join(outside, 'in', 'a.txt'), 'incoming a');
    write(path.join(outside, 'in', 'b.txt'), 'incoming b');
    write(path.join(outside, 'out', 'a.txt'), 'resident a');
    registerSource();
    for (const folder of ['in', 'out']) {
      const names = fs.readdirSync(path.join(outside, folder)).map((n) => path.join(outside, folder, n));
      const imported = await answer(browser, 'copy_external_files', {
        sourcePaths: names,
        destinationPath: path.join(root, folder)
      });
      assert.equal(imported.type, 'success');
    }
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
  });

  it('answers conflicts for a taken name, then keeps both', async () => {
    const ids = await rowsAt(browser, [path.join(root, 'in', 'a.txt'), path.join(root, 'in', 'b.txt')]);
    assert.ok(ids.every((id) => typeof id === 'number'), 'the imported files are catalogued');
    await record(browser, 'file-operation-progress');
    const first = await answer(browser, 'copy_files', { fileIds: ids, destinationPath: path.join(root, 'out') });
    assert.equal(first.type, 'conflicts');
    assert.deepEqual(first.conflicts.map((c) => c.destinationPath), [path.join(root, 'out', 'a.txt')]);
    assert.deepEqual(
      (await recorded(browser, 'file-operation-progress')).map((e) => e.payload.status),
      ['in_progress', 'cancelled']
    );

    const second = await answer(browser, 'copy_files', {
      fileIds: ids,
      destinationPath: path.join(root, 'out'),
      conflictResolutions: { [path.join(root, 'in', 'a.txt')]: 'keep_both' }
    });
    assert.equal(second.type, 'success');
    assert.equal(second.filesProcessed, 2);
    assert.equal(fs.readFileSync(path.join(root, 'out', 'a (2).txt'), 'utf8'), 'incoming a');
    assert.equal(fs.readFileSync(path.join(root, 'out', 'a.txt'), 'utf8'), 'resident a');
    const copies = await rowsAt(browser, ['a.txt', 'a (2).txt', 'b.txt'].map((n) => path.join(root, 'out', n)));
    assert.ok(copies.every((id) => typeof id === 'number'), 'every copy is catalogued');
  });

  it('undoes a batch rename', async () => {
    const [a] = await rowsAt(browser, [path.join(root, 'in', 'a.txt')]);
    const run = await answer(browser, 'batch_rename', { renames: [{ fileId: a, newName: 'renamed.txt' }] });
    assert.equal(run.type, 'success');
    assert.ok(fs.existsSync(path.join(root, 'in', 'renamed.txt')));
    assert.deepEqual(await rowsAt(browser, [path.join(root, 'in', 'renamed.txt')]), [a]);

    const undone = await answer(browser, 'undo_batch_rename', { undoId: run.undoId });
    assert.deepEqual(undone, { type: 'success', filesProcessed: 1, undoId: '' });
    assert.ok(fs.existsSync(path.join(root, 'in', 'a.txt')));
    assert.deepEqual(await rowsAt(browser, [path.join(root, 'in', 'a.txt'), path.join(root, 'in', 'renamed.txt')]), [
      a,
      undefined
    ]);
  });

  it('moves a deleted file to the Trash', async () => {
    const file = path.join(root, 'out', 'b.txt');
    const [id] = await rowsAt(browser, [file]);
    const deleted = await answer(browser, 'delete_files', { fileIds: [id] });
    assert.deepEqual(deleted, { type: 'success', filesProcessed: 1, newFileIds: [] });
    assert.equal(fs.existsSync(file), false);
    const trashed = path.join(process.env.XDG_DATA_HOME, 'Trash', 'files', 'b.txt');
    assert.equal(fs.readFileSync(trashed, 'utf8'), 'incoming b');
    assert.deepEqual(await rowsAt(browser, [file]), [undefined]);
  });
});
