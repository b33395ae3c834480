// What the interface courses share: how figures print, the idle window's frames, and a
// source's files opened in the flat list view as a person does it.
import { pressKeys } from '../../e2e/tests/harness.mjs';

/** A figure in milliseconds as the courses print it. */
export const ms = (x) => `${x.toFixed(1)} ms`;
export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** The time between the idle window's frames, 60 of them: what a painted row can wait for at most. */
export function frameIntervals(browser) {
  return browser.execute(
    () =>
      new Promise((done) => {
        const times = [];
        const frame = (now) => {
          times.push(now);
          if (times.length <= 60) requestAnimationFrame(frame);
          else done(times.slice(1).map((t, i) => t - times[i]));
        };
        requestAnimationFrame(frame);
      })
  );
}

/** Clicks the source's sidebar row, switches to the list view through the palette and waits for a file row. */
export async function openInListView(browser, sourceName) {
  const row = await browser.$(`[data-testid="source-item"][data-source-name="${sourceName}"] .name`);
  await row.waitForDisplayed({ timeout: 20000 });
  await browser.execute((n) => document.querySelector(`[data-testid="source-item"][data-source-name="${CSS.escape(n)}"] .name`).click(), sourceName);
  pressKeys('ctrl+k');
  await (await browser.$('[data-testid="command-palette-input"]')).waitForDisplayed({ timeout: 5000 });
  await browser.keys('switch to list view'.split(''));
  await browser.pause(300);
  await browser.keys(['Enter']);
  await browser.waitUntil(() => browser.execute(() => !!document.querySelector('[data-testid="file-list-scroll"] [data-testid="file-row"]')), {
    timeout: 30000,
    timeoutMsg: 'the list view never showed a file row'
  });
}
