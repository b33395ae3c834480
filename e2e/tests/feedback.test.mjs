import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { afterPaint, invoke, startSession } from './harness.mjs';

const texts = (browser, testId) =>
  browser.execute((id) => [...document.querySelectorAll(`[data-testid="${id}"]`)].map((e) => e.textContent.trim()), testId);

describe('toasts and the maintenance banner', () => {
  let browser;
  before(async () => {
    browser = await startSession();
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
  });

  it('show the outcome of a database compaction as a toast', async () => {
    assert.deepEqual(await invoke(browser, 'compact_database'), { ok: true, value: null });
    // A fresh catalogue has next to nothing to give back.
    const outcome = /^(Database is already compact|Compacted the database)/;
    await browser.waitUntil(async () => (await texts(browser, 'toast-message')).some((t) => outcome.test(t)), {
      timeout: 15000,
      timeoutMsg: 'no toast told the outcome'
    });
    await afterPaint(browser);
    await browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, 'toast.png'));
    const compacted = '//*[@data-testid="toast"][.//*[@data-testid="toast-message"][starts-with(., "Database is already compact") or starts-with(., "Compacted the database")]]';
    await browser.$(`${compacted}//button[@aria-label="Dismiss"]`).click();
    await browser.waitUntil(async () => !(await texts(browser, 'toast-message')).some((t) => outcome.test(t)), {
      timeout: 5000,
      timeoutMsg: 'the toast was not dismissed'
    });
  });

  it('shows the banner while a migration phase runs', async () => {
    const emit = (event, payload) => invoke(browser, 'plugin:event|emit', { event, payload });
    await emit('migration-progress', { phase: 'Optimizing file index', elapsedMs: 65000, estimatedRows: 4000, processedRows: 1000 });
    const banner = await browser.$('[data-testid="maintenance-banner"]');
    await banner.waitForExist({ timeout: 5000 });
    // Digit grouping follows the web view's locale, which may have none.
    assert.match(await banner.getText(), /Optimizing file index \(1,?000 of ~4,?000 files, 25%\) — 1m 5s elapsed/);
    await afterPaint(browser);
    await browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, 'maintenance-banner.png'));
    await emit('migration-complete', { phase: 'Optimizing file index', elapsedMs: 70000 });
    await banner.waitForExist({ reverse: true, timeout: 5000 });
  });
});
