// Archives through the real window: browsing a zip's members (indexed on the
// first look), unpacking it beside itself, and a hostile archive refused.
// Until sources can be added from the page, the test catalogues the folder
// and the archive rows itself, in the catalogue the program has open.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { invoke, record, recorded, startSession, waitForEvent } from './harness.mjs';

const work = process.env.E2E_WORK;
const catalogue = path.join(work, 'data', 'com.quillmoor', 'quillmoor.db');
const folder = path.join(work, 'archives-source');

function sql(statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', catalogue, statement]).toString().trim();
}

function makeArchives() {
  fs.mkdirSync(folder, { recursive: true });
  execFileSync('python3', [
    '-c',
    `
import io, tarfile, zipfile
with zipfile.ZipFile("${folder}/photos.zip", "w") as z:
    z.writestr("2024/beach.jpg", b"sand")
    z.writestr("2024/city.jpg", b"lights")
    z.writestr("notes.txt", b"trip notes")
with tarfile.open("${folder}/hostile.tar", "w") as t:
    link = tarfile.TarInfo("up"); link.type = tarfile.SYMTYPE; link.linkname = ".."
    t.addfile(link)
    escape = tarfile.TarInfo("up/escaped.txt"); escape.size = 1
    t.addfile(escape, io.BytesIO(b"x"))
`
  ]);
}

// One local source over the folder with the two archives as its files.
function catalogueFolder() {
  sql(`INSERT INTO sources (type, name, path, created_at) VALUES ('local', 'archives', '${folder}', 0)`);
  const source = Number(sql(`SELECT id FROM sources WHERE path = '${folder}'`));
  for (const name of ['photos.zip', 'hostile.tar'])
    sql(`INSERT INTO files (source_id, name, extension, path, size, modified_at, parent_path)
         VALUES (${source}, '${name}', '${path.extname(name).slice(1)}', '${folder}/${name}', 0, 0, '${folder}')`);
  sql(`UPDATE sources SET file_count = 2 WHERE id = ${source}`);
  const id = (name) => Number(sql(`SELECT id FROM files WHERE path = '${folder}/${name}'`));
  return { source, zip: id('photos.zip'), hostile: id('hostile.tar') };
}

describe('archives', () => {
  let browser;
  let ids;
  before(async () => {
    browser = await startSession();
    makeArchives();
    ids = catalogueFolder();
    await record(browser, 'source-counts-changed');
    await record(browser, 'local-files-changed');
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
  });

  it('lists the members of a zip, indexing it on the first look', async () => {
    const first = await invoke(browser, 'get_archive_contents', { archiveId: ids.zip });
    assert.equal(first.ok, true, first.failure);
    assert.deepEqual(
      first.value.map((m) => m.archivePath),
      ['2024/beach.jpg', '2024/city.jpg', 'notes.txt']
    );
    assert.equal(first.value[0].path, `${folder}/photos.zip:2024/beach.jpg`);
    const counted = await waitForEvent(browser, 'source-counts-changed');
    assert.deepEqual(counted.payload, { sourceId: ids.source, fileCount: 5 });

    const again = await invoke(browser, 'get_archive_contents', { archiveId: ids.zip });
    assert.deepEqual(again.value, first.value);
    assert.equal((await recorded(browser, 'source-counts-changed')).length, 1);
  });

  it('unpacks the zip into a new folder beside it and catalogues it', async () => {
    const answer = await invoke(browser, 'extract_archive', { archiveId: ids.zip });
    assert.deepEqual(answer, {
      ok: true,
      value: { type: 'Success', files_extracted: 3, destination_path: `${folder}/photos` }
    });
    assert.equal(fs.readFileSync(`${folder}/photos/2024/city.jpg`, 'utf8'), 'lights');
    const changed = await waitForEvent(browser, 'local-files-changed');
    assert.deepEqual(changed.payload, { source_id: ids.source });
    assert.equal(sql(`SELECT COUNT(*) FROM files WHERE path LIKE '${folder}/photos/%'`), '3');

    const second = await invoke(browser, 'extract_archive', { archiveId: ids.zip });
    assert.equal(second.value.destination_path, `${folder}/photos (2)`, 'an existing folder is never written into');
  });

  it('refuses an archive that writes through a link and leaves nothing behind', async () => {
    const answer = await invoke(browser, 'extract_archive', { archiveId: ids.hostile });
    assert.equal(answer.ok, true, answer.failure);
    assert.equal(answer.value.type, 'ExtractionFailed');
    assert.match(answer.value.error, /^Archive is corrupted: up\/escaped\.txt was refused/);
    assert.equal(fs.existsSync(`${folder}/hostile`), false);
    assert.equal(fs.existsSync(`${work}/escaped.txt`), false);
  });
});
