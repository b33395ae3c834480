// A handler application of our own registered as the desktop's default for
// plain text and folders: a script that notes each path it is given, so a
// test sees what the program handed to the desktop without starting anything.
import fs from 'node:fs';
import path from 'node:path';

const dataHome = process.env.XDG_DATA_HOME;
const configHome = process.env.XDG_CONFIG_HOME;
const entry = path.join(dataHome, 'applications', 'qm-e2e-probe.desktop');
const mimeapps = path.join(configHome, 'mimeapps.list');

// Writes the handler into `dir`; it appends every path it opens to `log`.
export function registerOpenProbe(dir, log) {
  const handler = path.join(dir, 'handler.sh');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  fs.chmodSync(handler, 0o755);
  fs.mkdirSync(path.dirname(entry), { recursive: true });
  fs.writeFileSync(entry, `[Desktop Entry]\nType=Application\nName=Probe\nExec=${handler} %f\nMimeType=text/plain;inode/directory;\n`);
  fs.mkdirSync(configHome, { recursive: true });
  fs.writeFileSync(mimeapps, '[Default Applications]\ntext/plain=qm-e2e-probe.desktop\ninode/directory=qm-e2e-probe.desktop\n');
}

export function unregisterOpenProbe() {
  fs.rmSync(mimeapps, { force: true });
  fs.rmSync(entry, { force: true });
}

// The paths the handler was given so far, waiting a while for the first.
// The shell creates the log before printf writes to it, so a line counts
// only once its line feed is there.
export async function openedWith(log) {
  const written = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '');
  for (let i = 0; i < 100 && !written().endsWith('\n'); ++i) await new Promise((r) => setTimeout(r, 100));
  const text = written();
  return text.endsWith('\n') ? text.trim().split('\n') : [];
}
