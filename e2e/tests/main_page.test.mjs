// The main page as a person uses it: tabs, panes, history, the command
// palette and the menus, on a temporary catalogue with an indexed folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { afterPaint, invoke, pressKeys, startSession } from './harness.mjs';

const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));

describe('the main page', () => {
  let browser;
  before(async () => {
    browser = await startSession();
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
  });

  it('opens the command palette with Ctrl+K', async () => {
    await afterPaint(browser);
    pressKeys('ctrl+k');
    const palette = await browser.$('[data-testid="command-palette"]');
    await palette.waitForDisplayed({ timeout: 5000 });
    await shot(browser, 'palette.png');
  });
});
