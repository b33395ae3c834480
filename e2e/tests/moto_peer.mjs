// moto's S3 on a loopback port it binds itself, for the window's share courses.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const PEERS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tests/peers');

/** Resolves once moto listens, with its port and a stop that waits for it to end. */
export async function startMoto() {
  const child = spawn('python3', [path.join(PEERS, 'moto_peer.py')], { stdio: ['ignore', 'pipe', 'ignore'] });
  const port = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /PORT (\d+)/.exec(text);
      if (match) resolve(Number(match[1]));
    });
    child.on('exit', (code) => reject(new Error(`moto did not start (exit ${code})`)));
  });
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const gone = new Promise((done) => child.once('exit', done));
    child.kill('SIGTERM');
    await gone;
  };
  return { port, stop };
}
