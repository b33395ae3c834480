import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { invoke, startSession } from './harness.mjs';

describe('window geometry', () => {
  const stateFile = path.join(process.env.XDG_CONFIG_HOME, 'com.quillmoor', '.window-state.json');
  let browser;
  before(async () => {
    fs.mkdirSync(path.dirname(stateFile), { recursive: true });
    fs.writeFileSync(
      stateFile,
      JSON.stringify({ main: { width: 900, height: 640, x: 20, y: 30, maximized: false, visible: true } })
    );
    browser = await startSession();
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
  });

  it('is restored from the saved state on a later start', async () => {
    assert.deepEqual(await invoke(browser, 'plugin:window|inner_size'), {
      ok: true,
      value: { width: 900, height: 640 }
    });
  });
});
