// A catalogue damaged between two runs: the program opens nothing, says in
// a window what it found and what it keeps, and does what the person
// chooses: the recent copy restored, or a fresh catalogue; the damaged file
// stays beside it byte for byte.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import { addIndexedSource, invoke, makeFolder, startOwnDriver, startSession } from './harness.mjs';

const dataDir = fs.mkdtempSync(path.join(process.env.E2E_WORK, 'recovery-data-'));
const catalogue = path.join(dataDir, 'quillmoor.db');
const DIALOG = '^Quillmoor: catalogue not opened$';

function sqlite(file, sql) {
  return execFileSync('sqlite3', [file, sql]).toString().trim();
}

// One page inside the file overwritten with zeros, after its log is copied in.
function damage(file) {
  sqlite(file, 'PRAGMA wal_checkpoint(TRUNCATE);');
  const fd = fs.openSync(file, 'r+');
  fs.writeSync(fd, Buffer.alloc(4096), 0, 4096, 4096);
  fs.closeSync(fd);
  assert.notEqual(sqlite(file, 'PRAGMA quick_check(1);'), 'ok');
  return fs.readFileSync(file);
}

// A log with pages of `source` (copied first) and a source of its own, as
// another catalogue's log left by a killed run.
function layForeignLog(source) {
  const other = fs.mkdtempSync(path.join(process.env.E2E_WORK, 'recovery-other-'));
  fs.copyFileSync(source, path.join(other, 'quillmoor.db'));
  const script = [
    'import shutil, sqlite3, sys',
    'c = sqlite3.connect(sys.argv[1] + "/quillmoor.db")',
    'c.execute("PRAGMA journal_mode=WAL")',
    'c.execute("UPDATE sources SET name = \'Theirs\'")',
    'c.commit()',
    'shutil.copyfile(sys.argv[1] + "/quillmoor.db-wal", sys.argv[2])'
  ].join('\n');
  execFileSync('/usr/bin/python3', ['-c', script, other, `${catalogue}-wal`]);
}

function keptDamaged() {
  return fs.readdirSync(dataDir).filter((name) => /^quillmoor-damaged-\d{8}-\d{6}\.db$/.test(name));
}

async function dialogWindow() {
  for (let i = 0; i < 600; i++) {
    try {
      const found = execFileSync('xdotool', ['search', '--onlyvisible', '--name', DIALOG]).toString().trim();
      if (found) return found.split('\n')[0];
    } catch {
      // not shown yet: xdotool exits 1 when nothing matches
    }
    await new Promise((done) => setTimeout(done, 100));
  }
  throw new Error('the damaged-catalogue message never showed');
}

// Starts the program, waits for the message, keeps a picture of it and
// answers with `key` (a button's mnemonic); resolves the session that opens.
async function startAndAnswer(driver, key, picture) {
  const session = startSession({ port: driver.port });
  session.catch(() => {});
  const dialog = await dialogWindow();
  // Under automation the driver shows the (still empty) main window, over
  // the message on a display without a window manager.
  execFileSync('xdotool', ['windowraise', dialog]);
  // Painted once the window has been mapped for a moment.
  await new Promise((done) => setTimeout(done, 500));
  execFileSync('/usr/bin/python3', [
    new URL('../capture_window.py', import.meta.url).pathname,
    dialog,
    path.join(process.env.E2E_ARTIFACTS, picture)
  ]);
  execFileSync('xdotool', ['windowfocus', '--sync', dialog, 'key', key]);
  return session;
}

describe('a damaged catalogue at start', () => {
  let driver;
  let browser;

  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  it('restores the recent copy, or starts a fresh catalogue, and keeps the damaged file', async () => {
    driver = await startOwnDriver({ QUILLMOOR_DATA_DIR: dataDir });
    browser = await startSession({ port: driver.port });
    const folder = makeFolder('recovery-source', { 'notes.txt': 'kept' });
    await addIndexedSource(browser, folder, { name: 'Field notes' });
    await browser.deleteSession().catch(() => {});
    browser = undefined;
    // The copy maintenance would have taken that day.
    fs.mkdirSync(path.join(dataDir, 'catalogue-copies'));
    sqlite(catalogue, `VACUUM INTO '${path.join(dataDir, 'catalogue-copies', 'quillmoor-20261217-090000.db')}';`);

    const firstDamage = damage(catalogue);
    browser = await startAndAnswer(driver, 'alt+r', 'catalogue-damaged.png');
    const restored = await invoke(browser, 'list_sources');
    assert.equal(restored.ok, true, JSON.stringify(restored));
    assert.deepEqual(
      restored.value.map((s) => s.name),
      ['Field notes']
    );
    assert.equal(keptDamaged().length, 1);
    assert.deepEqual(fs.readFileSync(path.join(dataDir, keptDamaged()[0])), firstDamage);
    await browser.deleteSession().catch(() => {});
    browser = undefined;

    // A second run on the next second, so the kept names differ.
    await new Promise((done) => setTimeout(done, 1100));
    damage(catalogue);
    browser = await startAndAnswer(driver, 'alt+s', 'catalogue-damaged-fresh.png');
    const fresh = await invoke(browser, 'list_sources');
    assert.equal(fresh.ok, true, JSON.stringify(fresh));
    assert.deepEqual(fresh.value, []);
    assert.equal(keptDamaged().length, 2);
    await addIndexedSource(browser, folder, { name: 'Mine' });
    await browser.deleteSession().catch(() => {});
    browser = undefined;

    // Another catalogue's log, laid beside this one while it is closed.
    layForeignLog(path.join(dataDir, 'catalogue-copies', 'quillmoor-20261217-090000.db'));
    browser = await startAndAnswer(driver, 'alt+o', 'catalogue-foreign-log.png');
    const own = await invoke(browser, 'list_sources');
    assert.deepEqual(
      own.value.map((s) => s.name),
      ['Mine']
    );
    assert.equal(sqlite(catalogue, 'PRAGMA integrity_check;'), 'ok');
    assert.equal(fs.readdirSync(dataDir).filter((name) => /^quillmoor-foreign-\d{8}-\d{6}\.db-wal$/.test(name)).length, 1);
  });
});
