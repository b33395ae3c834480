// The interface's cold start and the bridge's round trip, in the real window.
// Run through bench/interface.sh, which starts the display and the driver.
import { after, describe, it } from 'node:test';

import { invoke, startSession } from '../../e2e/tests/harness.mjs';

const STARTS = 5;
const ROUND_TRIPS = 1000;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const ms = (x) => `${x.toFixed(3)} ms`;

// The page's clock ticks in whole milliseconds, so calls are timed in batches
// of BATCH and each batch gives the mean time of its calls.
const BATCH = 10;

// Per-call times of `count` calls made one after another inside the page.
function timeInPage(browser, kind, count) {
  return browser.execute(
    async (what, n, batch) => {
      const shim = window.__quillmoor;
      const calls = {
        sync: () => shim.invoke('share_available', {}),
        async: () => shim.invoke('get_font_size', {}),
        await: () => Promise.resolve()
      };
      const call = calls[what];
      const times = [];
      for (let i = 0; i < n; i += batch) {
        const t0 = performance.now();
        for (let j = 0; j < batch; j++) await call();
        times.push((performance.now() - t0) / batch);
      }
      return times;
    },
    kind,
    count,
    BATCH
  );
}

describe('interface benchmarks', () => {
  let browser;
  after(async () => {
    await browser?.deleteSession().catch(() => {});
  });

  it(`cold start to the first painted layout (median of ${STARTS})`, async () => {
    const wall = [];
    const painted = [];
    for (let i = 0; i < STARTS; i++) {
      const t0 = performance.now();
      browser = await startSession();
      wall.push(performance.now() - t0);
      const mark = () => browser.execute(() => performance.getEntriesByName('quillmoor-layout-painted')[0]?.startTime ?? null);
      await browser.waitUntil(async () => (await mark()) !== null, { timeout: 10000, timeoutMsg: 'the layout never painted' });
      painted.push(await mark());
      if (i < STARTS - 1) await browser.deleteSession().catch(() => {});
    }
    console.log(`cold start: program launch to a ready page ${ms(median(wall))} (driver included)`);
    console.log(`cold start: page load to the first painted layout ${ms(median(painted))}`);
  });

  it(`${ROUND_TRIPS} invoke round trips through the real bridge`, async () => {
    await invoke(browser, 'share_available');
    for (const [kind, label] of [
      ['sync', '"share_available" (answered on the main thread)'],
      ['async', '"get_font_size" (the runtime and a catalogue read)'],
      ['await', 'reference: awaiting a settled promise in the page']
    ]) {
      const target = kind === 'await' ? '' : ' (target p50 < 1 ms)';
      const sorted = (await timeInPage(browser, kind, ROUND_TRIPS)).sort((a, b) => a - b);
      console.log(
        `${label}: p50 ${ms(quantile(sorted, 0.5))}, p99 ${ms(quantile(sorted, 0.99))} over batches of ${BATCH}${target}`
      );
    }
  });
});
