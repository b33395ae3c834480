// The main page as a person uses it: the command palette, the shortcuts
// overlay, a menu accelerator, and tabs, panes and history on an indexed
// fixture folder added as a source through the bridge.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { addIndexedSource, afterPaint, invoke, mouseButtonOver, pressKeys, startSession } from './harness.mjs';

const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const texts = (browser, testId) =>
  browser.execute((id) => [...document.querySelectorAll(`[data-testid="${id}"]`)].map((e) => e.textContent.trim()), testId);
const count = async (browser, testId) => (await texts(browser, testId)).length;
const until = (browser, check, what) => browser.waitUntil(check, { timeout: 10000, timeoutMsg: what });

/** A folder with two subfolders and a few files, outside anything else the run uses. */
function makeFixture() {
  const root = path.join(process.env.E2E_WORK, 'Fixture');
  for (const dir of ['alpha/inner', 'beta']) fs.mkdirSync(path.join(root, dir), { recursive: true });
  for (const file of ['readme.txt', 'alpha/notes.md', 'alpha/inner/deep.txt', 'beta/b.txt'])
    fs.writeFileSync(path.join(root, file), `${file}\n`);
  return root;
}

/** A row of the listing by the name it shows. */
const row = (browser, name, pane = '') =>
  browser.$(`${pane ? `//*[@data-pane-id="${pane}"]` : ''}//*[@data-testid="folder-row"][.//*[@data-testid="row-name"][normalize-space()="${name}"]]`);

const previewShown = (browser) => browser.execute(() => !!document.querySelector('[data-testid="preview-pane"]'));

describe('the main page', () => {
  let browser;
  let source = null;
  before(async () => {
    browser = await startSession();
    await afterPaint(browser);
  });
  after(async () => {
    if (browser && source) {
      // Leave the shared catalogue as the other files expect it.
      await invoke(browser, 'save_tab_session', { tabs: [] });
      await invoke(browser, 'save_pane_state', { paneState: { split_enabled: false, active_pane: 'left', divider_position: 50 } });
      await invoke(browser, 'remove_source', { id: source.id });
    }
    await browser?.deleteSession().catch(() => {});
  });

  it('opens the command palette with Ctrl+K and runs the chosen command', async () => {
    const before = await previewShown(browser);
    pressKeys('ctrl+k');
    const input = await browser.$('[data-testid="command-palette-input"]');
    await input.waitForDisplayed({ timeout: 5000 });
    await browser.keys('toggle prev'.split(''));
    await until(browser, async () => (await texts(browser, 'palette-item'))[0] === 'Toggle Preview Pane', 'the palette did not narrow');
    await shot(browser, 'palette.png');
    await browser.keys(['Enter']);
    await until(browser, async () => (await previewShown(browser)) !== before, 'the palette entry did not run');
    assert.equal(await count(browser, 'command-palette'), 0);
  });

  it('reaches a menu accelerator action once', async () => {
    const before = await previewShown(browser);
    pressKeys('ctrl+shift+p');
    await until(browser, async () => (await previewShown(browser)) !== before, 'Ctrl+Shift+P did nothing');
    await browser.pause(500);
    assert.equal(await previewShown(browser), !before, 'the action ran twice');
    assert.deepEqual(await invoke(browser, 'get_preview_pane_visible'), { ok: true, value: !before });
    if (!before) pressKeys('ctrl+shift+p');
    await until(browser, async () => !(await previewShown(browser)), 'the preview pane did not close again');
  });

  it('shows the shortcuts overlay with "?" and finds a key', async () => {
    pressKeys('question');
    const overlay = await browser.$('[data-testid="shortcuts-overlay"]');
    await overlay.waitForDisplayed({ timeout: 5000 });
    await browser.keys('ctrl+t'.split(''));
    await until(
      browser,
      () => browser.execute(() => document.querySelector('[data-testid="shortcut-row"]')?.dataset.action === 'newTab'),
      'searching a key did not find New Tab'
    );
    await browser.keys(['Escape']);
    await until(browser, async () => (await count(browser, 'shortcuts-overlay')) === 0, 'Escape did not close the overlay');
  });

  describe('on an indexed folder', () => {
    before(async () => {
      source = await addIndexedSource(browser, makeFixture());
    });

    it('opens a folder and moves back and forward with the buttons and the mouse', async () => {
      // Other files leave their own sources in the shared catalogue.
      const entry = await browser.$(`[data-testid="source-item"][data-source-name="${source.name}"] .name`);
      await entry.waitForDisplayed({ timeout: 5000 });
      await entry.click();
      await until(browser, async () => (await texts(browser, 'tab')).length === 1, 'no tab opened at the source');
      const alpha = await row(browser, 'alpha');
      await alpha.waitForDisplayed({ timeout: 5000 });
      await alpha.doubleClick();
      await until(browser, async () => (await texts(browser, 'breadcrumb-segment')).join('/') === 'alpha', 'alpha did not open');
      await (await browser.$('[data-testid="nav-back"]')).click();
      await until(browser, async () => (await count(browser, 'breadcrumb')) === 0, 'back did not return to the root');
      await (await browser.$('[data-testid="nav-forward"]')).click();
      await until(browser, async () => (await texts(browser, 'breadcrumb-segment')).join('/') === 'alpha', 'forward did not reopen alpha');
      await mouseButtonOver(browser, '[data-testid="file-list"]', 8);
      await until(browser, async () => (await count(browser, 'breadcrumb')) === 0, 'the back mouse button did not go back');
      await mouseButtonOver(browser, '[data-testid="file-list"]', 9);
      await until(browser, async () => (await texts(browser, 'breadcrumb-segment')).join('/') === 'alpha', 'the forward mouse button did not go forward');
    });

    it('opens a second tab and splits the view into two panes', async () => {
      pressKeys('ctrl+t');
      await until(browser, async () => (await count(browser, 'tab')) === 2, 'Ctrl+T did not open a tab');
      await (await browser.$('[data-testid="split-pane-button"]')).click();
      await until(browser, async () => (await count(browser, 'tab-bar')) === 2, 'split view did not open');
      // The new tabs copy the folder the first one shows.
      const inner = await row(browser, 'inner', 'right');
      await inner.waitForDisplayed({ timeout: 5000 });
      await inner.doubleClick();
      await until(
        browser,
        () => browser.execute(() => document.querySelector('[data-pane-id="right"]').dataset.paneActive === 'true'),
        'the right pane did not become active'
      );
      await afterPaint(browser);
      await shot(browser, 'split-view.png');
      // Each tab says the folder it is in.
      assert.deepEqual(await texts(browser, 'tab'), ['Fixture / alpha', 'Fixture / alpha', 'Fixture / inner']);
      // A click on the left pane's first tab makes that pane and tab active.
      await (await browser.$('[data-pane-id="left"] [data-testid="tab"]')).click();
      await until(
        browser,
        () =>
          browser.execute(
            () =>
              document.querySelector('[data-pane-id="left"]').dataset.paneActive === 'true' &&
              document.querySelector('[data-pane-id="left"] [data-testid="tab"]').getAttribute('aria-selected') === 'true'
          ),
        'the tab click did not select the tab'
      );
    });

    it('comes back with the same tabs and panes after a restart', async () => {
      await browser.pause(1000); // the session is written 500 ms after the last change
      await browser.deleteSession().catch(() => {});
      browser = await startSession();
      await afterPaint(browser);
      await until(browser, async () => (await count(browser, 'tab-bar')) === 2, 'the split view was not restored');
      assert.equal(await count(browser, 'tab'), 3);
      const left = await browser.execute(() => document.querySelectorAll('[data-pane-id="left"] [data-testid="tab"]').length);
      assert.equal(left, 2);
    });
  });
});
