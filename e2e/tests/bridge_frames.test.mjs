// The bridge answers our page's top frame only: a frame inside the page (a
// document's preview, say) that posts to the message handler itself is
// refused, while the page's own calls go on working.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { invoke, startSession } from './harness.mjs';

describe('bridge and frames inside the page', () => {
  let browser;
  before(async () => {
    browser = await startSession();
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
  });

  it('refuses a message posted from an inner frame and answers the page', async () => {
    const answers = await browser.execute(async () => {
      const frame = document.createElement('iframe');
      document.body.appendChild(frame);
      await new Promise((done) => setTimeout(done, 50));
      // The inner frame's own handler object: what a script in that frame reaches.
      const channel = frame.contentWindow.webkit?.messageHandlers?.quillmoor;
      if (!channel) return null;
      const post = (message) => channel.postMessage(message).then(String, (failure) => `failed: ${failure}`);
      const plain = await post(JSON.stringify({ cmd: 'plugin:app|name', args: {} }));
      const guessed = await post('0'.repeat(32) + JSON.stringify({ cmd: 'plugin:app|name', args: {} }));
      frame.remove();
      return { plain, guessed };
    });
    assert.ok(answers, 'the inner frame reaches the message handler');
    assert.deepEqual(JSON.parse(answers.plain), { ok: false, error: 'Command plugin:app|name not allowed by ACL' });
    assert.equal(JSON.parse(answers.guessed).ok, false, answers.guessed);

    const own = await invoke(browser, 'plugin:app|name');
    assert.deepEqual(own, { ok: true, value: 'Quillmoor' });
  });
});
