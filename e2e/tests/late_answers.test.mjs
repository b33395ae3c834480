// Page calls answered seconds after they were made, as a sign-in, a long
// content search or a first sync answers: some promises kept and awaited,
// some dropped, with events flowing and other calls answered at once. The
// quiet stretch before the last answers is longer than the web engine keeps
// an idle script context. The program lives on, every kept promise settles
// with its own answer, and neither it nor its web process faults.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import {
  descendantsOf,
  invoke,
  kernelFaults,
  programPid,
  startSession,
  threadIdsOf,
  uptimeSeconds
} from './harness.mjs';

const CALLS = 50;
// Calls 0, 1, 4, 5, … keep their promises; the others drop them.
const kept = (call) => call % 4 < 2;
const KEPT = Array.from({ length: CALLS }, (_, call) => call).filter(kept).length;
// Rows of the large answer: a listing's worth of JSON (some megabytes).
const LARGE_ROWS = 30000;

describe('page calls answered seconds later', () => {
  let browser;
  let program;
  let since;
  const watched = new Set();
  const watch = () => {
    for (const id of threadIdsOf([program, ...descendantsOf(program)])) watched.add(id);
  };
  before(async () => {
    browser = await startSession();
    program = programPid();
    since = uptimeSeconds();
    watch();
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
  });

  // Alive, and no fault of it or its web process in the kernel log.
  function assertProgramWell() {
    watch();
    assert.doesNotThrow(() => process.kill(program, 0), 'the program ended');
    const faults = kernelFaults(watched, since);
    if (faults) assert.deepEqual(faults, []);
  }

  async function settle(name, timeout) {
    let lost;
    await browser.waitUntil(
      async () => {
        watch();
        try {
          return await browser.execute((n) => window[n].pending === 0, name);
        } catch (failure) {
          lost = failure;
          return true;
        }
      },
      { timeout, interval: 1000, timeoutMsg: 'a kept promise never settled' }
    );
    assert.equal(lost, undefined, `the page or the program ended: ${lost}`);
    return browser.execute((n) => window[n], name);
  }

  it(`settles ${CALLS} calls answered 2–15 s later, kept and dropped`, async (t) => {
    await browser.execute(
      (calls, largeRows) => {
        const late = (window.__e2eLate = {
          pending: 0,
          settled: 0,
          wrong: [],
          immediate: 0,
          immediateFailures: [],
          events: 0,
          large: null
        });
        const bridge = window.__quillmoor;
        bridge.listen('e2e-late-tick', () => {
          late.events += 1;
        });
        const keep = (promise, check) => {
          late.pending += 1;
          promise.then(
            (value) => {
              const fault = check(value);
              if (fault) late.wrong.push(fault);
              else late.settled += 1;
              late.pending -= 1;
            },
            (failure) => {
              late.wrong.push(`rejected: ${failure}`);
              late.pending -= 1;
            }
          );
        };
        // Half answered within seconds, half after a quiet stretch of ten
        // seconds and more: the engine's shared script context is gone by then.
        for (let call = 0; call < calls; call += 1) {
          const early = call % 2 === 0;
          const delayMs = early ? 2000 + call * 30 : 14000 + call * 20;
          const value = { call, text: `answer ${call}` };
          if (call % 4 < 2) {
            keep(bridge.invoke('e2e_answer_later', { delayMs, value }), (got) =>
              got && got.call === call && got.text === value.text ? null : `call ${call} got ${JSON.stringify(got)}`
            );
          } else {
            // Dropped: handlers on it, the promise itself kept nowhere.
            bridge.invoke('e2e_answer_later', { delayMs, value }).then(
              () => {},
              () => {}
            );
          }
        }
        const rows = Array.from({ length: largeRows }, (_, i) => ({ id: i, name: `file-${i}.txt`, size: i * 7 }));
        const expected = JSON.stringify(rows);
        keep(bridge.invoke('e2e_answer_later', { delayMs: 15000, value: rows }), (got) => {
          late.large = JSON.stringify(got).length;
          return JSON.stringify(got) === expected ? null : 'the large answer differs';
        });
        // Calls answered at once and events, for the first three seconds.
        const until = Date.now() + 3000;
        const commands = [
          ['plugin:app|name', {}],
          ['list_sources', {}],
          ['plugin:event|emit', { event: 'e2e-late-tick', payload: { at: 0 } }]
        ];
        for (let loop = 0; loop < 4; loop += 1) {
          (async () => {
            for (let n = loop; Date.now() < until; n += 1) {
              const [command, args] = commands[n % commands.length];
              try {
                await bridge.invoke(command, args);
                late.immediate += 1;
              } catch (failure) {
                late.immediateFailures.push(`${command}: ${failure}`);
              }
            }
          })();
        }
      },
      CALLS,
      LARGE_ROWS
    );
    const late = await settle('__e2eLate', 45000);
    t.diagnostic(
      `${late.settled} kept answers, ${late.immediate} at once, ${late.events} events, large answer ${late.large} chars`
    );
    assert.deepEqual(late.wrong, []);
    assert.equal(late.settled, KEPT + 1);
    assert.deepEqual(late.immediateFailures.slice(0, 5), []);
    assert.ok(late.immediate > 20, `only ${late.immediate} calls answered at once`);
    assert.ok(late.events > 0, 'no event reached the page');
    // Past the dropped calls' answers, calls answered at once go on working.
    const after = await browser.executeAsync((done) => {
      const until = Date.now() + 4000;
      let answered = 0;
      const failures = [];
      let loops = 4;
      for (let loop = 0; loop < 4; loop += 1) {
        (async () => {
          while (Date.now() < until) {
            try {
              // Answers of many different texts, as a person browsing gets.
              const value = `answer ${loop} ${answered} ${Math.random()}`;
              const got = await window.__quillmoor.invoke('e2e_answer_later', { delayMs: 0, value });
              if (got === value) answered += 1;
              else failures.push(`${value} answered ${JSON.stringify(got)}`);
            } catch (failure) {
              failures.push(String(failure));
            }
          }
          if (--loops === 0) done({ answered, failures: failures.slice(0, 5) });
        })();
      }
    });
    assert.deepEqual(after.failures, []);
    assert.ok(after.answered > 20, `only ${after.answered} calls answered after the late ones`);
    assertProgramWell();
  });

  it('drops the late answers of a page that has reloaded', async () => {
    await browser.execute(() => {
      for (let call = 0; call < 10; call += 1) {
        window.__quillmoor.invoke('e2e_answer_later', { delayMs: 1500 + call * 100, value: { old: call } }).then(
          () => {},
          () => {}
        );
      }
    });
    await browser.execute(() => location.reload());
    await browser.waitUntil(
      () => browser.execute(() => document.querySelector('[data-testid="app-root"]')?.dataset.ready === 'true'),
      { timeout: 60000, timeoutMsg: 'the reloaded interface did not start' }
    );
    await browser.execute(() => {
      const late = (window.__e2eAfterReload = { pending: 1, answer: null });
      window.__quillmoor.invoke('e2e_answer_later', { delayMs: 3000, value: { fresh: true } }).then(
        (value) => {
          late.answer = value;
          late.pending = 0;
        },
        (failure) => {
          late.answer = `rejected: ${failure}`;
          late.pending = 0;
        }
      );
    });
    const late = await settle('__e2eAfterReload', 20000);
    assert.deepEqual(late.answer, { fresh: true });
    assertProgramWell();
  });
});
