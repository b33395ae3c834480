// Tracker's files miner and its extractor, started on the session's bus with
// settings that index nothing until the program registers its folders. The
// miner ignores the temporary folder, so indexed folders live in the build tree.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const minerFolderRoot = path.resolve(path.dirname(process.env.QUILLMOOR_BINARY));
export const minerSettingsFile = path.join(process.env.XDG_CONFIG_HOME, 'glib-2.0', 'settings', 'keyfile');
const programs = ['/usr/libexec/tracker-miner-fs-3', '/usr/libexec/tracker-extract-3'];

// `folders` are on the miner's list from its start, so a course need not wait
// for the running miner to notice the program's change to its settings.
export function writeMinerSettings(folders = []) {
  fs.mkdirSync(path.dirname(minerSettingsFile), { recursive: true });
  const list = folders.length ? `[${folders.map((f) => `'${f}'`).join(', ')}]` : '@as []';
  fs.writeFileSync(
    minerSettingsFile,
    [
      '[org/freedesktop/tracker/miner/files]',
      `index-recursive-directories=${list}`,
      'index-single-directories=@as []',
      'index-applications=false',
      'initial-sleep=0',
      ''
    ].join('\n')
  );
}

function exited(child) {
  return child.exitCode !== null || child.signalCode !== null;
}

// Ends a child and waits for it: a miner still shutting down would answer
// the next file's health checks.
async function stopChild(child) {
  if (exited(child)) return;
  const gone = new Promise((done) => child.once('exit', done));
  child.kill('SIGTERM');
  const late = setTimeout(() => child.kill('SIGKILL'), 10000);
  await gone;
  clearTimeout(late);
}

/** Starts the miner; `stop()` ends both processes and waits until they have exited. */
export function startMiner() {
  const env = { ...process.env, GSETTINGS_BACKEND: 'keyfile' };
  const children = programs.map((program) => spawn(program, [], { env, stdio: 'ignore' }));
  return { stop: () => Promise.all(children.map(stopChild)) };
}
