// The fake Dropbox of tests/peers and the browser that signs in to it, for
// the courses that connect a cloud account through the window.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startPeer } from './peer_process.mjs';

const peers = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tests/peers');

/** The fake Dropbox on a free loopback port; resolves its base address, a control call and a stop. */
export async function startCloudFake() {
  const { port, stop } = await startPeer('python3', [path.join(peers, 'cloud_fake.py'), '--port', '0'], 'the fake');
  const base = `http://127.0.0.1:${port}`;
  const control = async (route, body = {}) => {
    const answer = await fetch(`${base}/_fake/${route}`, {
      method: route === 'log' ? 'GET' : 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: route === 'log' ? undefined : JSON.stringify(body)
    });
    return answer.json();
  };
  return {
    base,
    control,
    stop
  };
}

/**
 * The user's browser: follows the sign-in to the loopback callback, except
 * while the hold file exists, when the user never answers the sign-in page.
 */
export function writeSignInBrowser(work) {
  const hold = path.join(work, 'browser-hold');
  const script = path.join(work, 'browser.sh');
  fs.writeFileSync(script, `#!/bin/sh\n[ -e '${hold}' ] && exit 0\nexec sh '${path.join(peers, 'test_browser.sh')}' "$1"\n`, {
    mode: 0o755
  });
  return { script, hold };
}

/** What the program needs to sign in to the fake with that browser. */
export function dropboxEnvironment(fake, signIn) {
  return {
    QUILLMOOR_TEST_DROPBOX_AUTH: fake.base,
    QUILLMOOR_TEST_DROPBOX_API: fake.base,
    QUILLMOOR_TEST_DROPBOX_CONTENT: fake.base,
    QUILLMOOR_TEST_BROWSER: signIn.script,
    // An app key of the build's form; the fake takes any.
    QUILLMOOR_DROPBOX_APP_KEY: 'e2efakeappkey00'
  };
}
