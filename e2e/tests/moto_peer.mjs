// moto's S3 on a loopback port it binds itself, for the window's share courses.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startPeer } from './peer_process.mjs';

const PEERS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tests/peers');

/** Resolves once moto listens, with its port and a stop that waits for it to end. */
export function startMoto() {
  // moto logs every request on stderr.
  return startPeer('python3', [path.join(PEERS, 'moto_peer.py')], 'moto', 'ignore');
}
