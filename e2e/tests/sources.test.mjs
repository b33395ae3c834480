// A local folder as a source from end to end, driven only through the
// page's bridge: added and indexed, renamed, refreshed after files change on
// disk, its ignore patterns changed, and removed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { addIndexedSource, invoke, makeFolder, record, recorded, startSession, waitForEvents } from './harness.mjs';

const EVENTS = ['indexing-progress', 'indexing-complete', 'source-counts-changed', 'source-removed', 'source-removal-result'];

async function ok(browser, command, args) {
  const answer = await invoke(browser, command, args);
  assert.ok(answer.ok, `${command}: ${answer.failure}`);
  return answer.value;
}

async function storedPaths(browser, sourceId, root) {
  const files = await ok(browser, 'get_files', { sourceId, limit: 1000, offset: 0, showHidden: true });
  return files.map((f) => path.relative(root, f.path)).sort();
}

describe('a local source', () => {
  let browser;
  let folder;
  let source;
  before(async () => {
    browser = await startSession();
    for (const event of EVENTS) await record(browser, event);
    folder = makeFolder('photos', { 'a.jpg': 'a', 'b.log': 'b', 'trip/c.jpg': 'c' });
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
  });

  it('is checked, added and indexed', async () => {
    assert.deepEqual(await ok(browser, 'check_source_path', { path: folder }), { type: 'valid' });
    source = await addIndexedSource(browser, folder, { name: '  Photos ' });
    assert.equal(source.name, 'Photos');
    assert.equal(source.path, folder);
    assert.deepEqual(await storedPaths(browser, source.id, folder), ['a.jpg', 'b.log', 'trip/c.jpg']);

    const mine = async (event) => (await recorded(browser, event)).filter((e) => e.payload.sourceId === source.id);
    const progress = await mine('indexing-progress');
    assert.deepEqual(progress[0].payload, {
      sourceId: source.id,
      filesDiscovered: 0,
      filesTotal: null,
      isComplete: false,
      error: null,
      currentArchive: null
    });
    await waitForEvents(browser, 'source-counts-changed', (p) => p.sourceId === source.id && p.fileCount === 3);
    const again = await ok(browser, 'check_source_path', { path: `${folder}/` });
    assert.deepEqual(again, { type: 'alreadyExists', path: `${folder}/` });
  });

  it('is renamed', async () => {
    const renamed = await ok(browser, 'rename_source', { id: source.id, name: 'Holiday photos' });
    assert.equal(renamed.name, 'Holiday photos');
    const listed = await ok(browser, 'list_sources');
    assert.equal(listed.find((s) => s.id === source.id).name, 'Holiday photos');
    assert.deepEqual(await invoke(browser, 'rename_source', { id: source.id, name: '   ' }), {
      ok: false,
      failure: 'Source name cannot be empty'
    });
  });

  it('is refreshed after its files change on disk', async () => {
    fs.rmSync(path.join(folder, 'a.jpg'));
    fs.writeFileSync(path.join(folder, 'trip', 'd.jpg'), 'd');
    const refreshed = await ok(browser, 'refresh_source', { id: source.id });
    assert.equal(refreshed.syncStatus, 'idle');
    await waitForEvents(browser, 'indexing-complete', (p) => p.sourceId === source.id, { count: 2 });
    assert.deepEqual(await storedPaths(browser, source.id, folder), ['b.log', 'trip/c.jpg', 'trip/d.jpg']);
  });

  it('keeps its tags when its ignore patterns change', async () => {
    const tag = await ok(browser, 'create_tag', { name: 'favourite' });
    const files = await ok(browser, 'get_files', { sourceId: source.id, limit: 10, offset: 0 });
    const kept = files.find((f) => f.name === 'c.jpg');
    await ok(browser, 'apply_tags', { fileIds: files.map((f) => f.id), tagIds: [tag.id] });

    const changed = await ok(browser, 'update_source_ignore_patterns', { id: source.id, patterns: ['*.log'] });
    assert.deepEqual(changed.ignorePatterns, ['*.log']);
    await waitForEvents(browser, 'indexing-complete', (p) => p.sourceId === source.id, { count: 3 });
    assert.deepEqual(await storedPaths(browser, source.id, folder), ['trip/c.jpg', 'trip/d.jpg']);
    const tags = await ok(browser, 'get_file_tags', { fileIds: [kept.id] });
    assert.deepEqual(tags[String(kept.id)].map((t) => t.name), ['favourite']);
    assert.equal(await ok(browser, 'source_has_user_metadata', { id: source.id }), true);
  });

  it('is removed with all its rows', async () => {
    assert.equal(await ok(browser, 'remove_source', { id: source.id }), null);
    await waitForEvents(browser, 'source-removal-result', (p) => p.sourceId === source.id);
    const removed = (await recorded(browser, 'source-removed')).filter((e) => e.payload.id === source.id);
    assert.equal(removed.length, 1);
    assert.equal((await ok(browser, 'list_sources')).some((s) => s.id === source.id), false);
    assert.deepEqual(await ok(browser, 'get_files', { sourceId: source.id, limit: 10, offset: 0 }), []);
    assert.deepEqual(await ok(browser, 'check_source_path', { path: folder }), { type: 'valid' });
  });
});
