import assert from 'node:assert/strict';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import { afterPaint, invoke, startSession } from './harness.mjs';

// What the page shows of its root element: theme, colour scheme, font size and background.
function rootLook(browser) {
  return browser.execute(() => {
    const root = document.documentElement;
    return {
      theme: root.dataset.theme,
      colorScheme: root.style.colorScheme,
      fontSize: getComputedStyle(root).fontSize,
      background: getComputedStyle(document.body).backgroundColor,
      density: root.dataset.density,
      stored: [localStorage.getItem('quillmoor-theme-id'), localStorage.getItem('quillmoor-font-size')]
    };
  });
}

describe('theme, font size and density', () => {
  let browser;
  // Later files share this home: leave the preferences as a first start has them.
  after(async () => {
    if (browser) {
      await invoke(browser, 'set_theme_manual', { themeId: 'catppuccin-mocha' });
      await invoke(browser, 'set_font_size', { value: 'medium' });
      await invoke(browser, 'set_row_density', { density: 'comfortable' });
    }
    await browser?.deleteSession().catch(() => {});
  });

  it('start as Catppuccin Mocha at 16 px on a first start', async () => {
    browser = await startSession();
    const look = await rootLook(browser);
    assert.deepEqual(
      { theme: look.theme, colorScheme: look.colorScheme, fontSize: look.fontSize, density: look.density },
      { theme: 'catppuccin-mocha', colorScheme: 'dark', fontSize: '16px', density: 'comfortable' }
    );
    assert.equal(look.background, 'rgb(30, 30, 46)');
  });

  it('follow a change of the preferences at once', async () => {
    for (const [command, args] of [
      ['set_theme_manual', { themeId: 'nord-light' }],
      ['set_font_size', { value: 'xlarge' }],
      ['set_row_density', { density: 'compact' }]
    ])
      assert.equal((await invoke(browser, command, args)).ok, true, command);
    await browser.waitUntil(async () => (await rootLook(browser)).fontSize === '20px', {
      timeout: 5000,
      timeoutMsg: 'the font size was not applied'
    });
    const look = await rootLook(browser);
    assert.deepEqual(look, {
      theme: 'nord-light',
      colorScheme: 'light',
      fontSize: '20px',
      background: 'rgb(236, 239, 244)',
      density: 'compact',
      stored: ['nord-light', 'xlarge']
    });
    await afterPaint(browser);
    await browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, 'theme-nord-light.png'));
  });

  it('survive a restart', async () => {
    // The driver reports the closed window as an error; the program has ended all the same.
    await browser.deleteSession().catch(() => {});
    browser = await startSession();
    const look = await rootLook(browser);
    assert.deepEqual(
      { theme: look.theme, colorScheme: look.colorScheme, fontSize: look.fontSize, density: look.density },
      { theme: 'nord-light', colorScheme: 'light', fontSize: '20px', density: 'compact' }
    );
  });
});
