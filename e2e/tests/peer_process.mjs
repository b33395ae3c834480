// A peer program of tests/peers that binds its own loopback port and prints
// "PORT <n>" (or "PORTS <n> ...") once it listens.
import { spawn } from 'node:child_process';

/**
 * Starts `command args` and resolves, once it has named its first port, with
 * the port and a stop that ends the program and waits for it. `stderr` is
 * "inherit" or "ignore".
 */
export async function startPeer(command, args, what, stderr = 'inherit') {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', stderr] });
  const port = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /PORTS? (\d+)/.exec(text);
      if (match) resolve(Number(match[1]));
    });
    child.on('exit', (code) => reject(new Error(`${what} did not start (exit ${code})`)));
  });
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const gone = new Promise((done) => child.once('exit', done));
    child.kill('SIGTERM');
    await gone;
  };
  return { port, stop };
}
