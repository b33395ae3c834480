import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { after, describe, it } from 'node:test';

import { afterPaint, invoke, pressKeys, startSession } from './harness.mjs';

const PORTAL = new URL('../../tests/peers/portal_settings.py', import.meta.url).pathname;
const LOG = () => path.join(process.env.XDG_STATE_HOME, 'com.quillmoor', 'quillmoor.log');

// The desktop portal's stand-in on the run's session bus, publishing
// `scheme` (1 dark, 2 light); set() changes it and resolves once signalled.
async function startPortal(scheme) {
  const child = spawn('/usr/bin/python3', [PORTAL, String(scheme)], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(line));
  const next = () => new Promise((done) => waiting.push(done));
  assert.equal(await next(), 'ready');
  return {
    set: async (value) => {
      const said = next();
      child.stdin.write(`color-scheme ${value}\n`);
      assert.equal(await said, `changed ${value}`);
    },
    stop: async () => {
      const ended = new Promise((done) => child.once('exit', done));
      child.stdin.end();
      await ended;
    }
  };
}

// What the program logged since `from` characters into its log.
const loggedSince = (from) => (fs.existsSync(LOG()) ? fs.readFileSync(LOG(), 'utf8').slice(from) : '');
const logLength = () => (fs.existsSync(LOG()) ? fs.readFileSync(LOG(), 'utf8').length : 0);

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

  it('keep the search placeholder whole and the checkboxes light at that size', async () => {
    // Wide enough that the search field shares its line with the filters.
    const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$']).toString().trim().split('\n')[0];
    execFileSync('xdotool', ['windowsize', '--sync', id, '1200', '800']);
    try {
      await browser.waitUntil(() => browser.execute(() => window.innerWidth >= 1100), { timeout: 5000, timeoutMsg: 'the window did not grow' });
      await afterPaint(browser);
      const fit = (testId) =>
        browser.execute((id) => {
          const input = document.querySelector(`[data-testid="${id}"]`);
          const style = getComputedStyle(input);
          const context = document.createElement('canvas').getContext('2d');
          context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
          const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
          return { placeholder: input.placeholder, fits: context.measureText(input.placeholder).width <= room };
        }, testId);
      assert.deepEqual(await fit('search-input'), { placeholder: 'Search files... (Ctrl+F)', fits: true });
      await (await browser.$('[data-testid="content-search-toggle"]')).click();
      await (await browser.$('[data-testid="content-search-input"]')).waitForDisplayed({ timeout: 5000 });
      assert.deepEqual(await fit('content-search-input'), { placeholder: 'Search file contents... (Shift+Ctrl+F)', fits: true });
      await browser.keys(['Escape']);
      await browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, 'theme-nord-light-wide.png'));

      pressKeys('ctrl+comma');
      const box = await browser.$('#mcp-server');
      await box.waitForDisplayed({ timeout: 5000 });
      const boxLook = () =>
        browser.execute(() => {
          const look = getComputedStyle(document.getElementById('mcp-server'));
          return { checked: document.getElementById('mcp-server').checked, background: look.backgroundColor };
        });
      assert.deepEqual(await boxLook(), { checked: false, background: 'rgb(236, 239, 244)' });
      await afterPaint(browser);
      await browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, 'theme-nord-light-checkbox.png'));
      await browser.keys(['Escape']);
    } finally {
      execFileSync('xdotool', ['windowsize', '--sync', id, '800', '600']);
    }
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

describe("following the desktop's colour scheme", () => {
  let browser;
  let portal;
  const theme = () => browser.execute(() => ({ theme: document.documentElement.dataset.theme, colorScheme: document.documentElement.style.colorScheme }));
  const until = (want, what) =>
    browser.waitUntil(async () => (await theme()).theme === want, { timeout: 10000, timeoutMsg: what });

  after(async () => {
    if (browser) {
      await invoke(browser, 'set_theme_mode', { mode: 'manual' });
      await invoke(browser, 'set_theme_manual', { themeId: 'catppuccin-mocha' });
      await invoke(browser, 'set_theme_light', { themeId: 'catppuccin-latte' });
      await invoke(browser, 'set_theme_dark', { themeId: 'catppuccin-mocha' });
    }
    await browser?.deleteSession().catch(() => {});
    await portal?.stop();
  });

  it('chooses Follow System in the preferences and shows the dark theme the portal asks for', async () => {
    portal = await startPortal(1);
    browser = await startSession();
    pressKeys('ctrl+comma');
    const dialog = await browser.$('[data-testid="preferences-dialog"]');
    await dialog.waitForDisplayed({ timeout: 5000 });
    await browser.$('[data-testid="preferences-tab-appearance"]').click();
    const follow = await browser.$('button=Follow System');
    assert.equal(await follow.isEnabled(), true);
    await follow.click();
    await browser.$('#light-theme').selectByAttribute('value', 'nord-light');
    await browser.$('#dark-theme').selectByAttribute('value', 'kanagawa-wave');
    await until('kanagawa-wave', 'the dark theme of the portal was not shown');
    assert.deepEqual(await theme(), { theme: 'kanagawa-wave', colorScheme: 'dark' });
    assert.deepEqual((await invoke(browser, 'get_theme_settings')).value, {
      mode: 'follow-os',
      lightTheme: 'nord-light',
      darkTheme: 'kanagawa-wave',
      manualTheme: 'catppuccin-mocha'
    });
    await afterPaint(browser);
    await browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, 'follow-system-dark.png'));
    await browser.keys(['Escape']);
    await dialog.waitForExist({ reverse: true, timeout: 5000 });
  });

  it('turns light the moment the desktop does, and dark again', async () => {
    await portal.set(2);
    await until('nord-light', 'the window did not follow the desktop to light');
    assert.deepEqual(await theme(), { theme: 'nord-light', colorScheme: 'light' });
    await afterPaint(browser);
    await browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, 'follow-system-light.png'));
    await portal.set(1);
    await until('kanagawa-wave', 'the window did not follow the desktop back to dark');
  });

  it('falls back to light without a portal, and says so once', async () => {
    await browser.deleteSession().catch(() => {});
    browser = null;
    await portal.stop();
    portal = null;
    const from = logLength();
    browser = await startSession();
    await until('nord-light', 'without a portal the window did not show the light theme');
    const said = () => loggedSince(from).split('\n').filter((line) => line.includes('No colour scheme from the desktop portal'));
    await browser.waitUntil(async () => said().length > 0, { timeout: 10000, timeoutMsg: 'the missing portal was not logged' });
    assert.equal(said().length, 1, said().join('\n'));
  });
});
