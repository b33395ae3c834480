// Keys, focus and pointer as a person on Linux meets them, with real X input
// (xdotool) wherever GTK or the timing of real keys take part: letters typed
// right after Ctrl+K, a pointer resting over the palette, a drag copied with
// Ctrl held at the drop, Tab through every control of the window, and the
// dialogs taking the focus and keeping their keys.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { addIndexedSource, afterPaint, captureWindow, invoke, makeFolder, pressKeys, startSession } from './harness.mjs';

const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 15000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: what });
const xdotool = (...args) => execFileSync('xdotool', args.map(String));

const rowNames = (browser, pane = null) =>
  browser.execute((p) => {
    const scope = p ? document.querySelector(`[data-pane-id="${p}"]`) : document;
    return [...(scope?.querySelectorAll('[data-testid="file-list-scroll"] [data-testid="row-name"]') ?? [])].map((e) => e.textContent.trim());
  }, pane);
const row = (browser, name, pane = null) =>
  browser.$(`${pane ? `//*[@data-pane-id="${pane}"]` : ''}//*[@role="row"][.//*[@data-testid="row-name"][normalize-space()="${name}"]]`);
async function waitForRow(browser, name, pane = null) {
  await until(browser, async () => (await rowNames(browser, pane)).includes(name), `no row "${name}"${pane ? ` in the ${pane} pane` : ''}`);
  return row(browser, name, pane);
}
async function toast(browser, text) {
  await until(browser, async () => (await browser.execute(() => document.body.innerText)).includes(text), `no toast "${text}"`);
}

/** Where a point of the page lies on the X screen. */
async function screenPoint(browser, element, fx = 0.5, fy = 0.5) {
  const box = await browser.execute(
    (el, a, b) => {
      const r = el.getBoundingClientRect();
      return { x: r.left + r.width * a, y: r.top + r.height * b, viewHeight: window.innerHeight };
    },
    element,
    fx,
    fy
  );
  const inner = (await invoke(browser, 'plugin:window|inner_size')).value;
  const id = xdotool('search', '--onlyvisible', '--name', '^Quillmoor$').toString().trim().split('\n')[0];
  const at = Object.fromEntries(
    xdotool('getwindowgeometry', '--shell', id)
      .toString()
      .trim()
      .split('\n')
      .map((l) => l.split('='))
  );
  return { x: Number(at.X) + Math.round(box.x), y: Number(at.Y) + (inner.height - box.viewHeight) + Math.round(box.y) };
}

/** What has the focus, as a person would name it. */
const focused = (browser) =>
  browser.execute(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return { name: 'body' };
    const outlined = (el) => {
      const style = getComputedStyle(el);
      return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0;
    };
    // A bare input shows the focus on the field around it.
    const ring = outlined(e) || (e.tagName === 'INPUT' && e.parentElement !== null && outlined(e.parentElement));
    const region = e.closest('[data-testid="sidebar"]')
      ? 'sidebar'
      : e.closest('[data-testid="header"]')
        ? 'header'
        : e.closest('[data-testid="filter-bar"]')
          ? 'filter-bar'
          : e.closest('[data-pane-id]')
            ? 'pane'
            : 'other';
    const name = e.dataset.testid || e.getAttribute('aria-label') || e.getAttribute('title') || e.textContent.trim().slice(0, 30) || e.tagName;
    return { name, region, ring, dialog: e.closest('[role="dialog"]')?.getAttribute('data-testid') ?? null };
  });

const selectedPaletteItem = (browser) =>
  browser.execute(() => document.querySelector('[data-testid="palette-item"][aria-selected="true"]')?.textContent.trim() ?? null);
const paletteItems = (browser) => browser.execute(() => [...document.querySelectorAll('[data-testid="palette-item"]')].map((e) => e.textContent.trim()));

describe('keys, focus and pointer in the window', () => {
  let browser;
  let folder;
  let source;
  before(async () => {
    browser = await startSession();
    await afterPaint(browser);
    folder = makeFolder('Keys', { 'copy-me.txt': 'twice', 'dest/keep.txt': 'k', 'in/same.txt': 'new', 'out/same.txt': 'old' });
    source = await addIndexedSource(browser, folder, { name: 'Keys' });
    // A start with the source in place: the next palette is the first of this start.
    await browser.deleteSession().catch(() => {});
    browser = await startSession();
    await afterPaint(browser);
    const entry = await browser.$('[data-testid="source-item"][data-source-name="Keys"] .name');
    await entry.waitForDisplayed({ timeout: 10000 });
    await entry.click();
    await waitForRow(browser, 'copy-me.txt');
  });
  after(async () => {
    if (browser && source) {
      await invoke(browser, 'save_tab_session', { tabs: [] });
      await invoke(browser, 'remove_source', { id: source.id });
      const tags = await invoke(browser, 'get_tags');
      for (const tag of tags.value ?? []) if (tag.name === 'keysfocus') await invoke(browser, 'delete_tag', { tagId: tag.id });
    }
    await browser?.deleteSession().catch(() => {});
  });

  it('filters by letters typed at once after Ctrl+K, on the first opening after a start', async () => {
    // What the next key would find: a task queued right behind the one of Ctrl+K.
    await browser.execute(() =>
      window.addEventListener(
        'keydown',
        (e) => {
          if (e.ctrlKey && e.key === 'k' && window.__e2eNextKeyFocus === undefined)
            setTimeout(() => (window.__e2eNextKeyFocus = document.activeElement?.dataset.testid ?? document.activeElement?.tagName), 0);
        },
        true
      )
    );
    // The sidebar has the focus, as after the click on the source.
    xdotool('search', '--onlyvisible', '--name', '^Quillmoor$', 'windowfocus', '--sync', 'key', '--delay', '1', 'ctrl+k', 't', 'p');
    const input = await browser.$('[data-testid="command-palette-input"]');
    try {
      await input.waitForDisplayed({ timeout: 5000 });
      await afterPaint(browser);
      await shot(browser, 'keys-palette-typed-at-once.png');
      assert.equal(await browser.execute(() => window.__e2eNextKeyFocus), 'command-palette-input', 'the key right after Ctrl+K found the focus elsewhere');
      assert.equal(await input.getValue(), 'tp');
      assert.equal((await paletteItems(browser))[0], 'Toggle Preview Pane');
    } finally {
      pressKeys('Escape');
      await until(browser, async () => !(await input.isExisting()), 'the palette stayed open');
    }
  });

  it('lets a resting pointer over the palette select nothing while the keys scroll the list', async () => {
    pressKeys('ctrl+k');
    await (await browser.$('[data-testid="command-palette-input"]')).waitForDisplayed({ timeout: 5000 });
    await afterPaint(browser);
    const items = await paletteItems(browser);
    const fourth = (await browser.$$('[data-testid="palette-item"]'))[3];
    const rest = await screenPoint(browser, fourth);
    pressKeys('Escape');
    await until(browser, async () => !(await browser.$('[data-testid="command-palette"]').isExisting()), 'the palette stayed open');
    // The pointer comes to rest where the list will be, then the palette opens under it.
    xdotool('mousemove', rest.x, rest.y);
    await browser.pause(300);
    pressKeys('ctrl+k');
    await (await browser.$('[data-testid="command-palette-input"]')).waitForDisplayed({ timeout: 5000 });
    try {
      await afterPaint(browser);
      assert.equal(await selectedPaletteItem(browser), items[0]);
      pressKeys('Up');
      await afterPaint(browser);
      await shot(browser, 'keys-palette-resting-pointer.png');
      assert.equal(await selectedPaletteItem(browser), items.at(-1), 'ArrowUp on the first entry wraps to the last');
      pressKeys('Down');
      await afterPaint(browser);
      assert.equal(await selectedPaletteItem(browser), items[0], 'ArrowDown on the last entry wraps to the first');
      for (let i = 1; i < items.length; i++) pressKeys('Down');
      await afterPaint(browser);
      assert.equal(await selectedPaletteItem(browser), items.at(-1), 'ArrowDown walks the whole list');
      // A pointer that moves selects again.
      const over = await screenPoint(browser, (await browser.$$('[data-testid="palette-item"]')).at(-2));
      xdotool('mousemove', over.x, over.y + 1);
      await until(browser, async () => (await selectedPaletteItem(browser)) === items.at(-2), 'a moving pointer did not select');
    } finally {
      pressKeys('Escape');
      xdotool('mousemove', 5, 5);
      await until(browser, async () => !(await browser.$('[data-testid="command-palette"]').isExisting()), 'the palette stayed open');
    }
  });

  it('copies a file dragged between panes with Ctrl held at the drop, the label saying so', async () => {
    await (await waitForRow(browser, 'copy-me.txt')).click();
    pressKeys('ctrl+shift+s');
    await waitForRow(browser, 'dest', 'right');
    await until(browser, async () => (await browser.$$('[data-testid="toast"]')).length === 0, 'the toasts stayed', 20000);
    const from = await screenPoint(browser, await row(browser, 'copy-me.txt', 'left'), 0.3);
    const to = await screenPoint(browser, await row(browser, 'dest', 'right'), 0.3);
    xdotool('mousemove', from.x, from.y);
    xdotool('mousedown', 1);
    for (let i = 1; i <= 8; i++) {
      xdotool('mousemove', Math.round(from.x + ((to.x - from.x) * i) / 8), Math.round(from.y + ((to.y - from.y) * i) / 8));
      await browser.pause(40);
    }
    const label = () => browser.execute(() => document.querySelector('[data-testid="drag-label"]')?.textContent ?? null);
    const labels = [];
    try {
      labels.push(await label());
      xdotool('keydown', 'ctrl');
      await browser.waitUntil(async () => (await label()) !== labels[0], { timeout: 2000, interval: 100 }).catch(() => {});
      xdotool('mousemove', to.x + 2, to.y);
      await browser.pause(100);
      labels.push(await label());
      captureWindow(path.join(process.env.E2E_ARTIFACTS, 'keys-ctrl-drag.png'));
    } finally {
      xdotool('mouseup', 1);
      xdotool('keyup', 'ctrl');
    }
    await toast(browser, 'Copied 1 file');
    await until(browser, () => fs.existsSync(path.join(folder, 'dest', 'copy-me.txt')), 'the copy did not reach dest on disk');
    assert.equal(fs.readFileSync(path.join(folder, 'copy-me.txt'), 'utf8'), 'twice');
    assert.deepEqual(labels, ['Move copy-me.txt', 'Copy copy-me.txt'], 'the label by the pointer did not say what the drop does');
    pressKeys('ctrl+shift+s');
    await until(browser, async () => !(await browser.$('[data-pane-id="right"]').isExisting()), 'the split stayed');
  });

  it('reaches every control with Tab in the order of the layout, each with a focus ring', async () => {
    // Inside a folder, where the filter bar offers its bookmark button too.
    await (await waitForRow(browser, 'dest')).doubleClick();
    await waitForRow(browser, 'keep.txt');
    await until(browser, async () => (await browser.$$('[data-testid="toast"]')).length === 0, 'the toasts stayed', 20000);
    await (await waitForRow(browser, 'keep.txt')).click();
    assert.equal((await focused(browser)).region, 'pane');
    const stops = [];
    for (let i = 0; i < 80; i++) {
      pressKeys('Tab');
      const now = await focused(browser);
      if (now.region === 'pane') break;
      stops.push(now);
      if (now.name === 'source-filter-button') captureWindow(path.join(process.env.E2E_ARTIFACTS, 'keys-tab-ring.png'));
    }
    console.log(stops.map((s) => `${s.region}:${s.name}${s.ring ? '' : ' (no ring)'}`).join('\n'));
    const list = await focused(browser);
    assert.equal(list.name, 'file-list-scroll', 'Tab did not come round to the list');
    assert.ok(list.ring, 'the list shows no focus ring');
    assert.equal(await browser.$('[data-testid="type-filter-suggestions"]').isExisting(), false, 'the type offers stayed open behind the focus');
    await shot(browser, 'keys-tab-list.png');
    const names = stops.map((s) => s.name);
    const wanted = [
      'sidebar',
      'add-source-button',
      'tab',
      'copy-button',
      'manage-tags-button',
      'source-filter-button',
      'tag-filter-trigger',
      'color-label-filter-trigger',
      'date-filter',
      'path-filter-button',
      'view-mode-button',
      'density-button',
      'Add this folder to bookmarks'
    ];
    assert.deepEqual(
      wanted.filter((w) => !names.includes(w)),
      [],
      'controls Tab never reached'
    );
    // Sidebar, then header, then filter bar: the order of the layout, each
    // region once (a toast's button, last in the window, may come first).
    const regions = stops.map((s) => s.region).filter((r, i, all) => r !== 'other' && r !== all[i - 1]);
    assert.deepEqual(
      regions.filter((r, i) => r !== regions[i - 1]),
      ['sidebar', 'header', 'filter-bar']
    );
    assert.deepEqual(
      stops.filter((s) => !s.ring).map((s) => s.name),
      [],
      'controls without a focus ring'
    );
    await (await browser.$('[data-testid="nav-back"]')).click();
    await waitForRow(browser, 'copy-me.txt');
  });

  it('switches between sidebar and list with Ctrl+F6', async () => {
    await (await waitForRow(browser, 'copy-me.txt')).click();
    pressKeys('ctrl+F6');
    await until(browser, async () => (await focused(browser)).region === 'sidebar', 'Ctrl+F6 did not reach the sidebar');
    pressKeys('ctrl+F6');
    await until(browser, async () => (await focused(browser)).region === 'pane', 'Ctrl+F6 did not come back to the list');
  });

  it('opens the conflict dialog with the focus, named by its title, and gives the focus back', async () => {
    const enter = async (name) => {
      await (await waitForRow(browser, name)).doubleClick();
      await until(browser, async () => !(await rowNames(browser)).includes(name), `did not enter ${name}`);
    };
    await enter('in');
    await (await waitForRow(browser, 'same.txt')).click();
    pressKeys('ctrl+c');
    await toast(browser, 'Copied 1 file');
    await (await browser.$('[data-testid="nav-back"]')).click();
    await enter('out');
    await (await waitForRow(browser, 'same.txt')).click();
    pressKeys('ctrl+v');
    const dialog = await browser.$('[data-testid="conflict-dialog"]');
    await dialog.waitForDisplayed({ timeout: 10000 });
    try {
      await afterPaint(browser);
      await shot(browser, 'keys-conflict-focus.png');
      assert.equal((await focused(browser)).dialog, 'conflict-dialog');
      assert.equal(await dialog.getAttribute('role'), 'dialog');
      const title = await browser.execute((d) => document.getElementById(d.getAttribute('aria-labelledby'))?.textContent.trim(), dialog);
      assert.equal(title, 'File Already Exists');
      pressKeys('Escape');
      await until(browser, async () => !(await dialog.isExisting()), 'Escape did not close the conflict dialog');
      assert.equal((await focused(browser)).region, 'pane');
      assert.equal(fs.readFileSync(path.join(folder, 'out', 'same.txt'), 'utf8'), 'old');
    } finally {
      if (await dialog.isExisting()) pressKeys('Escape');
      await until(browser, async () => !(await dialog.isExisting()), 'the conflict dialog stayed');
      await (await browser.$('[data-testid="nav-back"]')).click();
    }
  });

  it('names Help on its dialog element, which takes the focus', async () => {
    pressKeys('F1');
    const help = await browser.$('[data-testid="help-dialog"]');
    await help.waitForDisplayed({ timeout: 5000 });
    try {
      assert.equal(await help.getAttribute('role'), 'dialog');
      assert.equal(await help.getAttribute('aria-label'), 'Help');
      await until(browser, async () => (await focused(browser)).dialog === 'help-dialog', 'Help did not take the focus');
    } finally {
      pressKeys('Escape');
      await until(browser, async () => !(await help.isExisting()), 'Escape did not close Help');
    }
  });

  it('keeps the tag picker keys once a tag row has been clicked', async () => {
    await (await waitForRow(browser, 'copy-me.txt')).click();
    pressKeys('ctrl+shift+l');
    const search = await browser.$('[data-testid="tag-picker-search"]');
    await search.waitForDisplayed({ timeout: 5000 });
    execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$', 'windowfocus', '--sync', 'type', 'keysfocus']);
    await (await browser.$('[data-testid="tag-picker-create"]')).waitForDisplayed({ timeout: 5000 });
    pressKeys('Return');
    await until(browser, async () => (await browser.$$('[data-testid="tag-picker-row"]')).length > 0, 'the tag was not made');
    await (await browser.$('[data-testid="tag-picker-row"]')).click();
    await afterPaint(browser);
    pressKeys('Escape');
    await until(browser, async () => !(await browser.$('[data-testid="tag-picker"]').isExisting()), 'Escape did not close the tag picker');
  });
});
