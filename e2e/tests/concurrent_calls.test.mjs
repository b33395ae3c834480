// Commands that finish on other threads, called by many page-side loops at
// once, as a page of many rows asks for marks and counts while a person
// browses fast: every call is answered and the program lives on.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { addIndexedSource, invoke, makeFolder, startSession } from './harness.mjs';

const LOOPS = 8;
const DURATION_MS = 15000;
const TAGS = 40;

describe('concurrent calls over the bridge', () => {
  let browser;
  let source;
  const tagIds = [];
  before(async () => {
    browser = await startSession();
    // Answers with something in them: a source and tags to count.
    const files = {};
    for (let i = 0; i < 50; i += 1) files[`f${i}.txt`] = 'x';
    source = await addIndexedSource(browser, makeFolder('concurrent', files));
    for (let i = 0; i < TAGS; i += 1) {
      const created = await invoke(browser, 'create_tag', { name: `load-${i}` });
      assert.equal(created.ok, true, JSON.stringify(created));
      tagIds.push(created.value.id);
    }
  });
  // The catalogue is shared with the tests after this one.
  after(async () => {
    if (browser) {
      for (const tagId of tagIds) await invoke(browser, 'delete_tag', { tagId }).catch(() => {});
      if (source) await invoke(browser, 'remove_source', { id: source.id }).catch(() => {});
    }
    await browser?.deleteSession().catch(() => {});
  });

  it(`answers ${LOOPS} loops of catalogue reads for ${DURATION_MS / 1000} s`, async (t) => {
    await browser.execute(
      (loops, duration) => {
        const load = (window.__e2eLoad = { calls: 0, answered: 0, failures: [], finished: 0 });
        const commands = ['list_sources', 'get_tags_with_counts'];
        const until = Date.now() + duration;
        for (let loop = 0; loop < loops; loop += 1) {
          (async () => {
            for (let n = loop; Date.now() < until; n += 1) {
              const command = commands[n % commands.length];
              load.calls += 1;
              try {
                const value = await window.__quillmoor.invoke(command);
                if (Array.isArray(value)) load.answered += 1;
                else load.failures.push(`${command} answered ${JSON.stringify(value)}`);
              } catch (failure) {
                load.failures.push(`${command} failed: ${failure}`);
              }
            }
            load.finished += 1;
          })();
        }
      },
      LOOPS,
      DURATION_MS
    );
    // A program that dies ends the session: the first poll after says so.
    let lost;
    await browser.waitUntil(
      async () => {
        try {
          return (await browser.execute(() => window.__e2eLoad.finished)) === LOOPS;
        } catch (failure) {
          lost = failure;
          return true;
        }
      },
      { timeout: DURATION_MS + 60000, interval: 500, timeoutMsg: 'the loops did not all finish: a call was never answered' }
    );
    assert.equal(lost, undefined, `the program ended under the loops: ${lost}`);
    const load = await browser.execute(() => window.__e2eLoad);
    t.diagnostic(`${load.calls} calls, ${load.answered} answered`);
    assert.deepEqual(load.failures.slice(0, 5), []);
    assert.equal(load.answered, load.calls);
    assert.ok(load.calls > LOOPS, `only ${load.calls} calls were made`);
    assert.deepEqual(await invoke(browser, 'share_available'), { ok: true, value: false });
  });
});
