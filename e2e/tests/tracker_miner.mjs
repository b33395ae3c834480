// Tracker's files miner and its extractor, started on the session's bus with
// settings that index nothing until the program registers its folders. The
// miner ignores the temporary folder, so indexed folders live in the build tree.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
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

// The bus starts whichever of the two programs is asked for and not running
// (the miner asks for the extractor, the extractor for the miner), outside
// this file's children. Such a program outlives its course on the run's one
// bus and serves the next course in its place: end every owner of the names.
const busNames = ['org.freedesktop.Tracker3.Miner.Files', 'org.freedesktop.Tracker3.Miner.Extract'];

function ownerPid(name) {
  try {
    const reply = execFileSync(
      'dbus-send',
      ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.GetConnectionUnixProcessID', `string:${name}`],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }
    );
    const pid = Number(/uint32 (\d+)/.exec(reply)?.[1]);
    return pid > 0 ? pid : null;
  } catch {
    return null; // nobody owns the name
  }
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** Ends every program that owns the miner's or the extractor's name on this bus. */
export async function endOwners() {
  for (const name of busNames) {
    for (let round = 0; round < 5; round++) {
      const pid = ownerPid(name);
      if (!pid) break;
      process.kill(pid, 'SIGTERM');
      for (let i = 0; i < 100 && alive(pid); i++) await new Promise((done) => setTimeout(done, 100));
      if (alive(pid)) process.kill(pid, 'SIGKILL');
    }
  }
}

async function waitForOwner(name) {
  for (let i = 0; i < 400 && !ownerPid(name); i++) await new Promise((done) => setTimeout(done, 50));
  return ownerPid(name);
}

// Both programs run every thread of theirs in the idle scheduling class at
// the lowest priority, and their thread pools and helpers (the extractor's
// scan of the media plugins) are made so too. Beside a few busy processes
// such a thread gets next to no CPU, and a course would wait minutes for a
// file's words. While a course's miner runs, the threads of every such
// program of this run, the bus's own starts included, are put back in the
// normal class at the normal priority as they appear. Only a privileged run
// may do that; elsewhere they stay as they are.
const SCHED_OTHER = 0;
const idlePrograms = new Set([...programs.map((p) => path.basename(p)), 'gst-plugin-scanner']);
const ofThisRun = `XDG_CONFIG_HOME=${process.env.XDG_CONFIG_HOME}`;
let unprivilegedNoted = false;

function idleProgramsOfThisRun() {
  return fs.readdirSync('/proc').filter((pid) => {
    if (!/^\d+$/.test(pid)) return false;
    try {
      if (!idlePrograms.has(path.basename(fs.readlinkSync(`/proc/${pid}/exe`)))) return false;
      return fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(ofThisRun);
    } catch {
      return false; // ended meanwhile, or another user's
    }
  });
}

function threadsToRaise(pid) {
  let threads = [];
  try {
    threads = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return []; // the program has ended
  }
  return threads.filter((tid) => {
    try {
      const fields = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8').split(') ')[1].split(' ');
      // The fields from the state on: nice is the 19th of the whole line, the policy the 41st.
      return Number(fields[16]) !== 0 || Number(fields[38]) !== SCHED_OTHER;
    } catch {
      return false; // the thread has ended
    }
  });
}

function raiseThreads(pid) {
  for (const tid of threadsToRaise(pid)) {
    try {
      execFileSync('chrt', ['--other', '--pid', '0', tid], { stdio: ['ignore', 'ignore', 'pipe'] });
      os.setPriority(Number(tid), 0);
    } catch (failure) {
      if (!fs.existsSync(`/proc/${pid}/task/${tid}`)) continue;
      if (!unprivilegedNoted) console.log(`the miner keeps its idle priority: ${String(failure.stderr ?? failure.message).trim()}`);
      unprivilegedNoted = true;
      return false;
    }
  }
  return true;
}

/** Keeps the miner's programs of this run in the normal class until the returned function is called. */
function keepOutOfIdleClass() {
  const timer = setInterval(() => {
    if (!idleProgramsOfThisRun().every(raiseThreads)) clearInterval(timer);
  }, 500);
  timer.unref();
  return () => clearInterval(timer);
}

/** Starts the miner; `stop()` ends it, its extractor and any the bus started for them, and waits until they have exited. */
export async function startMiner() {
  await endOwners();
  const env = { ...process.env, GSETTINGS_BACKEND: 'keyfile' };
  // The miner first: an extractor that starts before it asks the bus for one.
  const children = [spawn(programs[0], [], { env, stdio: 'ignore' })];
  const stopRaising = keepOutOfIdleClass();
  await waitForOwner(busNames[0]);
  if (!ownerPid(busNames[1])) children.push(spawn(programs[1], [], { env, stdio: 'ignore' }));
  return {
    stop: async () => {
      stopRaising();
      await Promise.all(children.map(stopChild));
      await endOwners();
    }
  };
}
