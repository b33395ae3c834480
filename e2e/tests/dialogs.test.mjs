// The tag manager, help, What's New and About as a person uses them.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { afterPaint, invoke, pressKeys, startSession } from './harness.mjs';

const shot = async (browser, name) => {
  await afterPaint(browser);
  await browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
};
const until = (browser, check, what) => browser.waitUntil(check, { timeout: 10000, timeoutMsg: what });
const texts = (browser, selector) =>
  browser.execute((s) => [...document.querySelectorAll(s)].map((e) => e.textContent.trim()), selector);
/** Empties a field as a person does, so that the page hears the input. */
async function emptyField(browser, selector) {
  await browser.$(selector).click();
  pressKeys('ctrl+a');
  await browser.keys(['Backspace']);
}
const gone = (browser, selector) => browser.$(selector).waitForExist({ reverse: true, timeout: 5000 });

describe('the dialogs of the main page', () => {
  let browser;
  const tagIds = [];
  before(async () => {
    browser = await startSession();
    await afterPaint(browser);
  });
  after(async () => {
    for (const tagId of tagIds) if (browser) await invoke(browser, 'delete_tag', { tagId });
    await browser?.deleteSession().catch(() => {});
  });

  it('renames a tag, merges two by name, and deletes one after asking', async () => {
    for (const name of ['drafts', 'archive', 'work']) {
      const made = await invoke(browser, 'create_tag', { name });
      assert.equal(made.ok, true, made.failure);
      tagIds.push(made.value.id);
    }
    await browser.$('[data-testid="manage-tags-button"]').click();
    const manager = await browser.$('[data-testid="tag-manager"]');
    await manager.waitForDisplayed({ timeout: 5000 });
    const names = () => texts(browser, '[data-testid="tag-name"]');
    await until(browser, async () => (await names()).length === 3, 'the tags were not listed');
    assert.deepEqual(await names(), ['archive', 'drafts', 'work']);

    await browser.$('input[placeholder="Search tags..."]').setValue('zzz');
    assert.equal(await manager.$('.empty').getText(), 'No tags match "zzz"');
    await browser.$('input[placeholder="Search tags..."]').setValue('ra');
    assert.deepEqual(await names(), ['drafts']);
    await emptyField(browser, 'input[placeholder="Search tags..."]');

    // Escape in the field leaves the dialog open.
    await browser.$('[data-testid="tag-name"]=work').click();
    await browser.$('[data-testid="tag-rename"]').waitForDisplayed({ timeout: 5000 });
    await browser.keys(['Escape']);
    assert.equal(await manager.isDisplayed(), true);

    await browser.$('[data-testid="tag-name"]=drafts').click();
    await browser.$('[data-testid="tag-rename"]').waitForDisplayed({ timeout: 5000 });
    // The whole name is selected: typing replaces it, and the name of another tag merges the two.
    await browser.keys([...'archive', 'Enter']);
    await browser.$('[data-testid="tag-merge-notice"]').waitForDisplayed({ timeout: 5000 });
    assert.equal(await browser.$('[data-testid="tag-merge-notice"]').getText(), 'Merged into "archive"');
    await until(browser, async () => (await names()).length === 2, 'the merged tag stayed');
    assert.deepEqual(await names(), ['archive', 'work']);
    await shot(browser, 'tag-manager-merged.png');

    const workRow = '//*[@data-testid="tag-row"][.//*[@data-testid="tag-name"][.="work"]]';
    await browser.$(`${workRow}//button[@title="Delete tag"]`).click();
    assert.match(await browser.$('//*[@data-testid="tag-row"][.//*[.=\'Delete "work"?\']]').getText(), /Delete "work"\?/);
    await browser.$('button=Yes').click();
    await until(browser, async () => (await names()).join() === 'archive', 'the tag was not deleted');
    const stored = (await invoke(browser, 'get_tags')).value.map((t) => t.name);
    assert.deepEqual(stored, ['archive']);
    await browser.keys(['Escape']);
    await gone(browser, '[data-testid="tag-manager"]');
  });

  it('opens help with F1, searches it and follows a link between topics', async () => {
    pressKeys('F1');
    const dialog = await browser.$('[data-testid="help-dialog"]');
    await dialog.waitForDisplayed({ timeout: 5000 });
    const selected = () => browser.$('[data-testid="help-topic"][aria-current="page"]').getText();
    assert.equal(await selected(), 'Getting Started');
    // The search field has the focus.
    await browser.keys([...'new tab please']);
    assert.deepEqual(await texts(browser, '[data-testid="help-topic"]'), ['Tabs']);
    await browser.$('[data-testid="help-topic"]=Tabs').click();
    assert.match(await browser.$('[data-testid="help-article"] h1').getText(), /^Tabs$/);
    await shot(browser, 'help-search.png');

    await browser.$('input[aria-label="Search help topics"]').setValue('qqqq');
    assert.equal(await dialog.$('nav').getText(), 'No results found');
    assert.match(await browser.$('[data-testid="help-article"] h1').getText(), /^Tabs$/);
    await emptyField(browser, 'input[aria-label="Search help topics"]');

    await browser.$('[data-testid="help-topic"]=Getting Started').click();
    await browser.$('[data-testid="help-article"] a[href="#topic:adding-sources"]').click();
    assert.equal(await selected(), 'Adding Sources');
    // Arrow keys outside the search field walk the list.
    await browser.$('[data-testid="help-article"] h1').click();
    await browser.keys(['ArrowDown']);
    assert.equal(await selected(), 'Filtering Files');
    await browser.keys(['Escape']);
    await gone(browser, '[data-testid="help-dialog"]');
  });

  it("shows What's New and About from the application's menu events", async () => {
    const emit = (event) => invoke(browser, 'plugin:event|emit', { event, payload: null });
    await emit('open-about');
    const about = await browser.$('[data-testid="about-dialog"]');
    await about.waitForDisplayed({ timeout: 5000 });
    await until(browser, async () => (await browser.$('[data-testid="about-version"]').getText()) === 'Version 1.8.2', 'no version');
    // A build without an update service has nothing to offer, quietly: the
    // start-up check already said so, and a check on demand says it again.
    const updateText = () => browser.$('[data-testid="about-update"]').getText();
    await until(browser, async () => (await updateText()) === 'This build does not check for updates.', 'the start-up check said nothing');
    await browser.$('button[aria-label="Close about dialog"]').click();
    await gone(browser, '[data-testid="about-dialog"]');
    await emit('open-about');
    await about.waitForDisplayed({ timeout: 5000 });
    await browser.$('button=Check for Updates').click();
    await until(browser, async () => (await updateText()) === 'This build does not check for updates.', 'the check said nothing');
    await shot(browser, 'about.png');

    await browser.$("button=What's New").click();
    const notes = await browser.$('[data-testid="whats-new-dialog"]');
    await notes.waitForDisplayed({ timeout: 5000 });
    await gone(browser, '[data-testid="about-dialog"]');
    const current = () => browser.$('[data-testid="release-version"][aria-current="page"] .version').getText();
    assert.equal(await current(), '1.8.2');
    for (const version of ['1.8.1', '1.8.0']) {
      await browser.keys(['ArrowDown']);
      await until(browser, async () => (await current()) === version, `ArrowDown did not reach ${version}`);
    }
    assert.equal(await browser.$('[data-testid="release-notes"] h1').getText(), 'Ask Your AI Where It Is');
    await shot(browser, 'whats-new.png');
    // Linux has no share sheet, and its notes do not offer one.
    await browser.$('//*[@data-testid="release-version"][.//span[normalize-space()="1.7.0"]]').click();
    await until(browser, async () => (await current()) === '1.7.0', 'the 1.7.0 notes were not chosen');
    assert.equal(await browser.$('[data-testid="release-notes"] h1').getText(), 'Find Your Way Back');
    assert.doesNotMatch(await browser.$('[data-testid="release-notes"]').getText(), /share/i);
    await browser.keys(['Escape']);
    await gone(browser, '[data-testid="whats-new-dialog"]');
  });
});
