// Apache with mod_dav on a loopback port for the window's share courses.
// Its www-data workers cannot enter the run's private 0700 folder, so the
// share lies in the system's shared temporary folder.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startPeer } from './peer_process.mjs';

const PEERS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tests/peers');

/**
 * Starts Apache serving a share that holds `files` (relative path → text or
 * bytes) and the empty `folders`; `prepare(share)` may add more before the
 * share is handed to www-data. Resolves once Apache listens, with its http
 * port, the share folder and a stop that waits for Apache and removes it all.
 */
export async function startApache({ user, password, files = {}, folders = [], prepare = null }) {
  const root = fs.mkdtempSync('/tmp/quillmoor-e2e-dav-');
  fs.chmodSync(root, 0o755);
  const share = path.join(root, 'share');
  const work = path.join(root, 'work');
  fs.mkdirSync(share);
  fs.mkdirSync(work);
  for (const folder of folders) fs.mkdirSync(path.join(share, folder), { recursive: true });
  for (const [name, body] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(share, name)), { recursive: true });
    fs.writeFileSync(path.join(share, name), body);
  }
  if (prepare) prepare(share);
  execFileSync('chown', ['-R', 'www-data:www-data', share]);
  const apache = await startPeer('bash', [path.join(PEERS, 'webdav_apache.sh'), work, share, user, password], 'Apache');
  const stop = async () => {
    await apache.stop();
    fs.rmSync(root, { recursive: true, force: true });
  };
  return { port: apache.port, share, stop };
}
