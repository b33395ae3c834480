// The preferences window as a person uses it: theme and font size kept after
// a restart, a shortcut given another key that then works, and the colour
// labels created, renamed, reordered and deleted on the Labels tab.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import {
  addIndexedSource,
  afterPaint,
  invoke,
  makeFolder,
  mouseButtonOver,
  pressGlobalKeys,
  pressKeys,
  record,
  recorded,
  startSession,
  waitForEvent
} from './harness.mjs';

const shot = async (browser, name) => {
  await afterPaint(browser);
  await browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
};
const until = (browser, check, what) => browser.waitUntil(check, { timeout: 10000, timeoutMsg: what });
const exists = (browser, selector) => browser.execute((s) => !!document.querySelector(s), selector);
const rootLook = (browser) =>
  browser.execute(() => ({ theme: document.documentElement.dataset.theme, fontSize: getComputedStyle(document.documentElement).fontSize }));
const labelNames = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-testid="color-label-row"] button[title="Click to rename"]')].map((b) => b.textContent.trim()));

/** The window of a `<select>`'s open list: our program's one other visible window of some size. */
function openListWindow() {
  const listing = execFileSync('xwininfo', ['-root', '-children']).toString();
  for (const line of listing.split('\n')) {
    const shape = line.match(/"quillmoor": \("quillmoor" "Quillmoor"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/);
    if (shape && Number(shape[1]) > 50) return { width: Number(shape[1]), height: Number(shape[2]), x: Number(shape[3]), y: Number(shape[4]) };
  }
  return null;
}

async function openPreferences(browser) {
  pressKeys('ctrl+comma');
  await browser.$('[data-testid="preferences-dialog"]').waitForDisplayed({ timeout: 5000 });
}

async function openTab(browser, tab) {
  await browser.$(`[data-testid="preferences-tab-${tab}"]`).click();
}

/** Drags an element's handle onto another element, with the pauses a hand makes. */
async function drag(browser, from, to) {
  await browser
    .action('pointer')
    .move({ origin: from })
    .down()
    .pause(100)
    .move({ origin: from, x: 0, y: 10, duration: 100 })
    .move({ origin: to, y: 8, duration: 300 })
    .pause(200)
    .up()
    .perform();
}

describe('the preferences window', () => {
  let browser;
  let createdLabelId = null;
  after(async () => {
    if (browser) {
      await invoke(browser, 'set_theme_manual', { themeId: 'catppuccin-mocha' });
      await invoke(browser, 'set_font_size', { value: 'medium' });
      await invoke(browser, 'reset_keybindings');
      if (createdLabelId !== null) await invoke(browser, 'delete_color_label', { labelId: createdLabelId });
      await invoke(browser, 'plugin:autostart|disable');
      await invoke(browser, 'reset_global_hotkey');
    }
    await browser?.deleteSession().catch(() => {});
  });

  it('changes the theme and the font size, and both outlast a restart', async () => {
    browser = await startSession();
    await openPreferences(browser);
    assert.equal(await browser.$('[data-testid="preferences-tab-general"]').getAttribute('aria-selected'), 'true');
    await shot(browser, 'preferences-general.png');
    await openTab(browser, 'appearance');
    const followSystem = await browser.$('button=Follow System');
    assert.equal(await followSystem.isEnabled(), true, 'the desktop portal tells the window its scheme');
    await browser.$('#manual-theme').selectByAttribute('value', 'gruvbox-light');
    await browser.$('[data-testid="font-size-option-large"]').click();
    await until(browser, async () => (await rootLook(browser)).fontSize === '18px', 'the font size did not apply');
    assert.deepEqual(await rootLook(browser), { theme: 'gruvbox-light', fontSize: '18px' });
    await shot(browser, 'preferences-appearance.png');
    await browser.$('[data-testid="preferences-close"]').click();
    await browser.$('[data-testid="preferences-dialog"]').waitForExist({ reverse: true, timeout: 5000 });

    await browser.deleteSession().catch(() => {});
    browser = await startSession();
    assert.deepEqual(await rootLook(browser), { theme: 'gruvbox-light', fontSize: '18px' });
    await openPreferences(browser);
    await openTab(browser, 'appearance');
    assert.equal(await browser.$('#manual-theme').getValue(), 'gruvbox-light');
    assert.equal(await browser.$('[data-testid="font-size-option-large"]').getAttribute('aria-pressed'), 'true');
    await browser.keys(['Escape']);
    await browser.$('[data-testid="preferences-dialog"]').waitForExist({ reverse: true, timeout: 5000 });
  });

  it('leaves the keys to the page once closed with Escape: F1 on a clicked file opens help', async () => {
    const source = await addIndexedSource(browser, makeFolder('Prefs F1', { 'notes.txt': 'n' }), { name: 'Prefs F1' });
    try {
      await browser.$(`[data-testid="source-item"][data-source-name="Prefs F1"] .name`).click();
      const row = await browser.$('//*[@data-testid="file-row"][.//*[@data-testid="row-name"][normalize-space()="notes.txt"]]');
      await row.waitForDisplayed({ timeout: 10000 });
      await openPreferences(browser);
      await openTab(browser, 'appearance');
      // The theme chosen from the list as a hand does: open it, step down, take it.
      await browser.$('#manual-theme').click();
      await browser.pause(300);
      pressKeys('Down');
      pressKeys('Return');
      await until(browser, async () => (await rootLook(browser)).theme !== 'gruvbox-light', 'the theme did not change');
      await browser.$('[data-testid="font-size-option-small"]').click();
      pressKeys('Escape');
      await browser.$('[data-testid="preferences-dialog"]').waitForExist({ reverse: true, timeout: 5000 });
      await row.click();
      pressKeys('F1');
      await browser.$('[data-testid="help-dialog"]').waitForDisplayed({ timeout: 5000 });
      await shot(browser, 'preferences-then-help.png');
      pressKeys('Escape');
      await browser.$('[data-testid="help-dialog"]').waitForExist({ reverse: true, timeout: 5000 });
    } finally {
      await invoke(browser, 'remove_source', { id: source.id });
    }
  });

  it('gives the command palette another key, refusing one that is taken, and the new key opens it', async () => {
    await openPreferences(browser);
    await openTab(browser, 'keyboard');
    const paletteRow = '[data-testid="shortcut-editor-row"][data-action="openCommandPalette"]';
    await browser.$(`${paletteRow} [data-testid="shortcut-combo"]`).click();
    assert.match(await browser.$(paletteRow).getText(), /Press a key\.\.\./);
    // Ctrl+T opens a new tab: refused, and the capture goes on.
    pressKeys('ctrl+t');
    await browser.$('[data-testid="shortcut-conflict"]').waitForDisplayed({ timeout: 5000 });
    assert.equal(await browser.$('[data-testid="shortcut-conflict"]').getText(), 'Already used by "New Tab"');
    await shot(browser, 'shortcut-conflict.png');
    pressKeys('ctrl+j');
    await until(
      browser,
      async () => (await browser.$(`${paletteRow} [data-testid="shortcut-combo"]`).getText()) === 'Ctrl + J',
      'the new key was not kept'
    );
    assert.equal(await exists(browser, `${paletteRow} button[title="Reset to default"]`), true);
    await shot(browser, 'shortcut-rebound.png');
    // Escape while not capturing closes the window.
    await browser.keys(['Escape']);
    await browser.$('[data-testid="preferences-dialog"]').waitForExist({ reverse: true, timeout: 5000 });

    pressKeys('ctrl+j');
    const input = await browser.$('[data-testid="command-palette-input"]');
    await input.waitForDisplayed({ timeout: 5000 });
    await browser.keys(['Escape']);
    await input.waitForExist({ reverse: true, timeout: 5000 });
  });

  it('gives the show-window hotkey another key, which then brings the hidden window back, and resets it', async () => {
    const visible = async () => (await invoke(browser, 'plugin:window|is_visible')).value;
    const hideWindow = async () => {
      pressKeys('ctrl+shift+w');
      await until(browser, async () => (await visible()) === false, 'the window did not hide');
      // The window went while xdotool still held the keys, and their release never reached the X server.
      execFileSync('xdotool', ['keyup', 'shift', 'ctrl', 'w']);
    };
    const comboText = () => browser.$('[data-testid="global-hotkey-combo"]').getText();

    await openPreferences(browser);
    await openTab(browser, 'keyboard');
    const combo = await browser.$('[data-testid="global-hotkey-combo"]');
    await combo.scrollIntoView();
    assert.equal(await comboText(), 'Ctrl + Super + Space');
    assert.match(await browser.$('[data-testid="global-hotkey-row"]').getText(), /Show Quillmoor/);
    assert.equal(await exists(browser, '[data-testid="global-hotkey-unavailable"]'), false, 'Xvfb is an X11 display');
    await combo.click();
    await browser.$('span=Press keys...').waitForDisplayed({ timeout: 5000 });
    pressKeys('h');
    await browser.$('[data-testid="global-hotkey-error"]').waitForDisplayed({ timeout: 5000 });
    assert.equal(await browser.$('[data-testid="global-hotkey-error"]').getText(), 'Global hotkeys require at least one modifier key');
    await record(browser, 'global-hotkey-changed');
    pressKeys('ctrl+alt+h');
    await waitForEvent(browser, 'global-hotkey-changed');
    await until(browser, async () => (await comboText()) === 'Ctrl + Alt + H', 'the new hotkey was not shown');
    assert.deepEqual(await invoke(browser, 'get_global_hotkey'), { ok: true, value: { key: 'h', modifiers: ['ctrl', 'alt'] } });
    await shot(browser, 'global-hotkey-editor.png');
    await browser.keys(['Escape']);
    await browser.$('[data-testid="preferences-dialog"]').waitForExist({ reverse: true, timeout: 5000 });

    await hideWindow();
    pressGlobalKeys('ctrl+alt+h');
    await until(browser, async () => (await visible()) === true, 'the new hotkey did not show the window');
    // The window came while xdotool still held the hotkey; a hand lets go of it.
    execFileSync('xdotool', ['keyup', 'ctrl', 'alt', 'h']);

    await openPreferences(browser);
    await openTab(browser, 'keyboard');
    await browser.$('[data-testid="global-hotkey-reset"]').click();
    await until(browser, async () => (await comboText()) === 'Ctrl + Super + Space', 'the default was not restored');
    await browser.keys(['Escape']);
    await browser.$('[data-testid="preferences-dialog"]').waitForExist({ reverse: true, timeout: 5000 });
    await hideWindow();
    pressGlobalKeys('ctrl+super+space');
    await until(browser, async () => (await visible()) === true, 'the default hotkey did not show the window');
    execFileSync('xdotool', ['keyup', 'ctrl', 'super', 'space']);
  });

  it('creates, renames, reorders and deletes a colour label', async () => {
    await openPreferences(browser);
    await openTab(browser, 'labels');
    await browser.$('[data-testid="color-label-row"]').waitForExist({ timeout: 5000 });
    const before = await labelNames(browser);

    await browser.$('button*=Add label').click();
    await browser.$('input[placeholder="Label name"]').setValue('Shelved');
    await browser.$('button[aria-label="Color teal"]').click();
    await browser.$('button=Create').click();
    await until(browser, async () => (await labelNames(browser)).includes('Shelved'), 'the label was not created');
    const stored = (await invoke(browser, 'get_color_labels')).value;
    const created = stored.find((l) => l.name === 'Shelved');
    createdLabelId = created.id;
    assert.equal(created.colorKey, 'teal');
    assert.deepEqual(await labelNames(browser), [...before, 'Shelved']);

    await browser.$('button[title="Click to rename"]=Shelved').click();
    const field = await browser.$('[data-testid="color-label-rename"]');
    await field.waitForDisplayed({ timeout: 5000 });
    // Typed into the focused field: WebDriver's clear would blur it, which commits.
    pressKeys('ctrl+a');
    await browser.keys([...'parked', 'Enter']);
    await until(browser, async () => (await labelNames(browser)).includes('parked'), 'the label was not renamed');

    // Drag the new last label onto the first row.
    const rows = await browser.$$('[data-testid="color-label-row"]');
    await drag(browser, await rows[rows.length - 1].$('.handle'), rows[0]);
    await until(
      browser,
      async () => (await invoke(browser, 'get_color_labels')).value[0]?.name === 'parked',
      'the new order was not stored'
    );
    assert.equal((await labelNames(browser))[0], 'parked');
    await shot(browser, 'color-labels.png');

    // No file carries it: deleted without asking.
    await browser.$('button[aria-label="Delete parked"]').click();
    await until(browser, async () => !(await labelNames(browser)).includes('parked'), 'the label was not deleted');
    assert.equal((await invoke(browser, 'get_color_labels')).value.some((l) => l.id === createdLabelId), false);
    createdLabelId = null;
    assert.deepEqual(await labelNames(browser), before);
    await browser.keys(['Escape']);
  });

  it('starts at login through an autostart entry, and the switch outlasts a restart', async () => {
    // The run's own configuration folder, never the machine's.
    const entry = path.join(process.env.XDG_CONFIG_HOME, 'autostart', 'com.quillmoor.desktop');
    assert.equal(fs.existsSync(entry), false);
    await openPreferences(browser);
    const toggle = await browser.$('#start-at-login');
    await toggle.waitForDisplayed({ timeout: 5000 });
    assert.equal(await toggle.isSelected(), false);
    await toggle.scrollIntoView({ block: 'center' });
    await toggle.click();
    await until(browser, async () => fs.existsSync(entry), 'no autostart entry was written');
    // The installed program itself, without the --automation this run started it with.
    const exec = fs.realpathSync(process.env.QUILLMOOR_BINARY);
    assert.equal(
      fs.readFileSync(entry, 'utf8'),
      `[Desktop Entry]\nType=Application\nName=Quillmoor\nIcon=com.quillmoor\nExec=${exec}\n`
    );
    await shot(browser, 'preferences-start-at-login.png');
    await browser.keys(['Escape']);

    await browser.deleteSession().catch(() => {});
    browser = await startSession();
    await openPreferences(browser);
    const again = await browser.$('#start-at-login');
    await again.waitForDisplayed({ timeout: 5000 });
    assert.equal(await again.isSelected(), true);
    await again.scrollIntoView();
    await again.click();
    await until(browser, async () => !fs.existsSync(entry), 'the autostart entry was not removed');
    assert.deepEqual(await invoke(browser, 'plugin:autostart|is_enabled'), { ok: true, value: false });
    await browser.keys(['Escape']);
  });

  // The F1 course again with X's own mouse, as a hand does it: the theme from the
  // list the mouse opens, the font size, or both; Escape; a click on the
  // file; F1.
  // F1 is the Help menu's accelerator: the page is told by the menu's event.
  it('opens help with F1 on a clicked file after any appearance change made with the mouse', async () => {
    const source = await addIndexedSource(browser, makeFolder('Prefs F1 mouse', { 'only.txt': 'o' }), { name: 'Prefs F1 mouse' });
    const fileRow = '[data-testid="file-row"]';
    await record(browser, 'open-help');
    try {
      await browser.$(`[data-testid="source-item"][data-source-name="Prefs F1 mouse"] .name`).click();
      await browser.$(fileRow).waitForDisplayed({ timeout: 10000 });
      for (const [change, theme, fontSize] of [
        ['theme and font size', true, 'large'],
        ['theme only', true, null],
        ['font size only', false, 'medium']
      ]) {
        const before = await rootLook(browser);
        await openPreferences(browser);
        await mouseButtonOver(browser, '[data-testid="preferences-tab-appearance"]');
        await browser.$('#manual-theme').waitForDisplayed({ timeout: 5000 });
        if (theme) {
          await mouseButtonOver(browser, '#manual-theme');
          await browser.pause(500);
          pressKeys('Down');
          pressKeys('Return');
          await until(browser, async () => (await rootLook(browser)).theme !== before.theme, `${change}: the theme did not change`);
        }
        if (fontSize) {
          await mouseButtonOver(browser, `[data-testid="font-size-option-${fontSize}"]`);
          await until(browser, async () => (await rootLook(browser)).fontSize !== before.fontSize, `${change}: the font size did not apply`);
        }
        pressKeys('Escape');
        await browser.$('[data-testid="preferences-dialog"]').waitForExist({ reverse: true, timeout: 10000 });
        const menuEvents = (await recorded(browser, 'open-help')).length;
        await mouseButtonOver(browser, fileRow);
        await until(browser, () => browser.execute((s) => document.activeElement === document.querySelector(s), fileRow), `${change}: the row took no focus`);
        pressKeys('F1');
        await browser.$('[data-testid="help-dialog"]').waitForDisplayed({ timeout: 10000 });
        assert.equal((await recorded(browser, 'open-help')).length, menuEvents + 1, `${change}: F1 came as the menu's event`);
        await shot(browser, `preferences-then-help-${change.replaceAll(' ', '-')}.png`);
        pressKeys('Escape');
        await browser.$('[data-testid="help-dialog"]').waitForExist({ reverse: true, timeout: 10000 });
      }
    } finally {
      // The pointer leaves the window, where it would stand over whatever comes next.
      execFileSync('xdotool', ['mousemove', '1279', '1023']);
      await invoke(browser, 'remove_source', { id: source.id });
    }
  });

  // The keys of this course are typed as a person's keyboard types them, into
  // whatever has X's keyboard focus: nothing moves the focus onto the window
  // first, so a focus that Settings left on its list's window, on the menu bar
  // or on nothing would lose F1.
  it('opens help with F1 typed after Settings, the keys going where the focus is', async () => {
    const typed = pressGlobalKeys;
    const fileRow = '[data-testid="file-row"]';
    const focused = (selector) => browser.execute((s) => document.activeElement === document.querySelector(s), selector);
    // One Tab at a time, each waited for: a key typed ahead of the page would skip the control.
    const tabTo = async (selector) => {
      for (let presses = 0; !(await focused(selector)); presses++) {
        assert.ok(presses < 10, `Tab never reached ${selector}`);
        await browser.execute(() => (window.__e2eFocusBefore = document.activeElement));
        typed('Tab');
        await until(browser, () => browser.execute(() => document.activeElement !== window.__e2eFocusBefore), 'Tab moved no focus');
      }
    };
    const ways = [
      [
        'the list clicked open and an entry clicked, a size clicked',
        async () => {
          await mouseButtonOver(browser, '#manual-theme');
          const list = await until(browser, async () => openListWindow(), 'the list did not open');
          // Low in the list, away from the entry in force, which the list shows first.
          const at = [list.x + Math.round(list.width / 3), list.y + Math.round(list.height * 0.85)];
          execFileSync('xdotool', ['mousemove', ...at.map(String), 'click', '1']);
        },
        () => mouseButtonOver(browser, '[data-testid="font-size-option-large"]')
      ],
      [
        'Tab to the list, an arrow on it closed, Tab to a size and Space',
        async () => {
          await tabTo('#manual-theme');
          typed('Down');
        },
        async () => {
          await tabTo('[data-testid="font-size-option-small"]');
          typed('space');
        }
      ]
    ];

    // A fresh window, as a person starts it: the program gives it the focus.
    await browser?.deleteSession().catch(() => {});
    browser = await startSession();
    const source = await addIndexedSource(browser, makeFolder('Prefs F1 typed', { 'typed.txt': 't' }), { name: 'Prefs F1 typed' });
    await record(browser, 'open-help');
    try {
      await mouseButtonOver(browser, '[data-testid="source-item"][data-source-name="Prefs F1 typed"] .name');
      await browser.$(fileRow).waitForDisplayed({ timeout: 10000 });
      for (const [n, [way, chooseTheme, chooseFontSize]] of ways.entries()) {
        const before = await rootLook(browser);
        typed('ctrl+comma');
        await browser.$('[data-testid="preferences-dialog"]').waitForDisplayed({ timeout: 10000 });
        await mouseButtonOver(browser, '[data-testid="preferences-tab-appearance"]');
        await browser.$('#manual-theme').waitForDisplayed({ timeout: 5000 });
        await chooseTheme();
        await until(browser, async () => (await rootLook(browser)).theme !== before.theme, `${way}: the theme did not change`);
        await chooseFontSize();
        await until(browser, async () => (await rootLook(browser)).fontSize !== before.fontSize, `${way}: the font size did not apply`);
        typed('Escape');
        await browser.$('[data-testid="preferences-dialog"]').waitForExist({ reverse: true, timeout: 10000 });
        const menuEvents = (await recorded(browser, 'open-help')).length;
        await mouseButtonOver(browser, fileRow);
        await until(browser, () => focused(fileRow), `${way}: the row took no focus`);
        typed('F1');
        await browser.$('[data-testid="help-dialog"]').waitForDisplayed({ timeout: 10000 });
        assert.equal((await recorded(browser, 'open-help')).length, menuEvents + 1, `${way}: F1 came as the menu's event`);
        await shot(browser, `preferences-then-typed-help-${n + 1}.png`);
        typed('Escape');
        await browser.$('[data-testid="help-dialog"]').waitForExist({ reverse: true, timeout: 10000 });
      }
    } finally {
      execFileSync('xdotool', ['mousemove', '1279', '1023']);
      await invoke(browser, 'remove_source', { id: source.id });
    }
  });
});
