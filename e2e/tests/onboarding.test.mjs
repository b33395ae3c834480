// The first start as a new user meets it: the welcome on a fresh catalogue
// adding the first folders, the tour over the window, neither coming back at
// the next start, both replayed from the menu, and feedback handed to a mail
// application. The program runs with a home of its own: a fresh catalogue,
// Documents and Desktop folders (no Downloads) and a stand-in mail program.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { afterPaint, answerNextChooser, invoke, makeFolder, pressKeys, startOwnDriver, startSession } from './harness.mjs';

const shot = (browser, name) => browser.saveScreenshot(path.join(process.env.E2E_ARTIFACTS, name));
const until = (browser, check, what, timeout = 20000) => browser.waitUntil(check, { timeout, interval: 50, timeoutMsg: what });
const text = (browser, testId) => browser.execute((id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? null, testId);
const click = async (browser, testId) => {
  const element = await browser.$(`[data-testid="${testId}"]`);
  await element.waitForClickable({ timeout: 10000 });
  await element.click();
};
const tourStep = (browser) =>
  browser.execute(() => {
    const card = document.querySelector('[data-testid="walkthrough"]');
    return card?.classList.contains('shown') ? card.dataset.step : null;
  });
// Asked in the page: the driver's own wait can find the element while it is
// being removed and fail on the stale handle.
const untilGone = (browser, testId, timeout = 10000) =>
  until(browser, async () => !(await browser.execute((id) => document.querySelector(`[data-testid="${id}"]`) !== null, testId)), `${testId} stayed`, timeout);
const untilStep = (browser, id) => until(browser, async () => (await tourStep(browser)) === id, `the tour never showed ${id}`);
const emit = (browser, event) => invoke(browser, 'plugin:event|emit', { event, payload: null });

/** A home with its own catalogue, user folders and a mail program that writes down the address it is given. */
function makeHome() {
  const home = makeFolder('onboarding');
  const folders = { documents: path.join(home, 'Documents'), desktop: path.join(home, 'Desktop'), projects: path.join(home, 'Projects') };
  for (const folder of Object.values(folders)) fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folders.documents, 'letter.txt'), 'Dear reader');
  fs.writeFileSync(path.join(folders.projects, 'plan.md'), '# Plan');
  const config = path.join(home, 'config');
  const applications = path.join(home, 'data', 'applications');
  fs.mkdirSync(config);
  fs.mkdirSync(applications, { recursive: true });
  fs.writeFileSync(
    path.join(config, 'user-dirs.dirs'),
    [`XDG_DOCUMENTS_DIR="${folders.documents}"`, `XDG_DESKTOP_DIR="${folders.desktop}"`, `XDG_DOWNLOAD_DIR="${path.join(home, 'Downloads')}"`].join('\n')
  );
  const mailed = path.join(home, 'mailed-url');
  const mailer = path.join(home, 'mailer.sh');
  fs.writeFileSync(mailer, `#!/bin/sh\nprintf '%s' "$1" > '${mailed}'\n`, { mode: 0o755 });
  fs.writeFileSync(
    path.join(applications, 'stand-in-mail.desktop'),
    `[Desktop Entry]\nType=Application\nName=Stand-in Mail\nExec=${mailer} %u\nMimeType=x-scheme-handler/mailto;\n`
  );
  fs.writeFileSync(path.join(config, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/mailto=stand-in-mail.desktop\n');
  const env = {
    QUILLMOOR_E2E_FIRST_RUN: '1',
    QUILLMOOR_DATA_DIR: path.join(home, 'catalogue'),
    XDG_CONFIG_HOME: config,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_STATE_HOME: path.join(home, 'state')
  };
  return { folders, mailed, env };
}

/** Types into the focused field as real key presses (the driver loses Shift on "&" and "?"). */
function typeKeys(value) {
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', window, 'type', '--delay', '40', value]);
}

describe('onboarding', () => {
  let driver;
  let browser;
  let home;
  before(async () => {
    home = makeHome();
    driver = await startOwnDriver(home.env);
    browser = await startSession({ port: driver.port });
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  it('welcomes a fresh catalogue and adds its first folders', async () => {
    const screen = await browser.$('[data-testid="welcome-screen"]');
    await screen.waitForExist({ timeout: 10000 });
    assert.equal(await screen.getAttribute('data-welcome-mode'), 'first-run');
    assert.equal(await browser.$('[data-testid="welcome-close"]').isExisting(), false);
    await afterPaint(browser);
    await shot(browser, 'welcome-step-1.png');

    await click(browser, 'welcome-continue');
    await until(browser, () => browser.$('[data-testid="welcome-quick-pick-desktop"]').isExisting(), 'no quick picks');
    const picks = await browser.execute(() =>
      [...document.querySelectorAll('[data-testid^="welcome-quick-pick-"]')].map((e) => [e.dataset.testid, e.title])
    );
    assert.deepEqual(picks, [
      ['welcome-quick-pick-documents', home.folders.documents],
      ['welcome-quick-pick-desktop', home.folders.desktop]
    ]);

    await click(browser, 'welcome-quick-pick-documents');
    await until(browser, async () => (await text(browser, 'welcome-added-sources'))?.includes('1 source'), 'Documents was not added');
    assert.equal(await browser.$('[data-testid="welcome-quick-pick-documents"]').isEnabled(), false);

    answerNextChooser(home.folders.projects);
    await click(browser, 'welcome-add-folder');
    await until(browser, async () => (await text(browser, 'welcome-added-sources'))?.includes('2 sources'), 'Projects was not added');

    answerNextChooser(home.folders.documents);
    await click(browser, 'welcome-add-folder');
    await until(browser, async () => (await text(browser, 'welcome-add-error'))?.includes('Already added'), 'no explanation of the refusal');
    await afterPaint(browser);
    await shot(browser, 'welcome-step-2.png');

    const listed = (await invoke(browser, 'list_sources')).value.map((s) => s.path).sort();
    assert.deepEqual(listed, [home.folders.documents, home.folders.projects]);

    await click(browser, 'welcome-continue');
    assert.match(await text(browser, 'welcome-step-3'), /Indexing has started/);
    await shot(browser, 'welcome-step-3.png');
    await click(browser, 'welcome-take-tour');
    await untilGone(browser, 'welcome-screen', 10000);
    assert.deepEqual(await invoke(browser, 'get_first_run_completed'), { ok: true, value: true });
  });

  it('tours the window step by step and remembers that it was finished', async () => {
    await untilStep(browser, 'how-it-works');
    assert.equal(await text(browser, 'walkthrough-count'), '1 of 6');
    await afterPaint(browser);
    await shot(browser, 'walkthrough-step-1.png');

    await click(browser, 'walkthrough-next');
    await untilStep(browser, 'sources-panel');
    const beside = await browser.execute(() => {
      const target = document.querySelector('[data-walkthrough="sources-panel"]').getBoundingClientRect();
      const card = document.querySelector('[data-testid="walkthrough"]').getBoundingClientRect();
      return { targetRight: target.right, cardLeft: card.left, dims: document.querySelector('[data-testid="walkthrough-dim"]').children.length };
    });
    assert.equal(beside.dims, 4);
    assert.equal(Math.round(beside.cardLeft), Math.round(beside.targetRight + 20));
    await afterPaint(browser);
    await shot(browser, 'walkthrough-sources.png');

    pressKeys('Return');
    await untilStep(browser, 'filter-bar');
    await click(browser, 'walkthrough-back');
    await untilStep(browser, 'sources-panel');
    await click(browser, 'walkthrough-next');
    await untilStep(browser, 'filter-bar');
    // Filtering moves the tour on by itself; the dialog it then asks for
    // stands above the dimming and takes the user's clicks.
    await click(browser, 'search-input');
    await browser.keys('letter'.split(''));
    await untilStep(browser, 'save-scope');
    await click(browser, 'save-scope-button');
    const nameInput = await browser.$('[data-testid="scope-name-input"]');
    await nameInput.waitForDisplayed({ timeout: 5000 });
    const inputReachable = await browser.execute(() => {
      const input = document.querySelector('[data-testid="scope-name-input"]');
      const r = input.getBoundingClientRect();
      return input.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    });
    assert.equal(inputReachable, true);
    await nameInput.click();
    await browser.keys('letters'.split(''));
    await afterPaint(browser);
    await shot(browser, 'walkthrough-save-scope.png');
    await click(browser, 'scope-save-confirm');
    await untilStep(browser, 'saved-scopes');
    await click(browser, 'walkthrough-next');
    await untilStep(browser, 'send-feedback');
    // The button the last step points at stays reachable through the dimmed layer.
    const reachable = await browser.execute(() => {
      const button = document.querySelector('[data-testid="feedback-button"]');
      const r = button.getBoundingClientRect();
      return button.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    });
    assert.equal(reachable, true);
    assert.equal((await text(browser, 'walkthrough-next')).trim(), 'Done');
    await afterPaint(browser);
    await shot(browser, 'walkthrough-feedback.png');

    await click(browser, 'walkthrough-next');
    await untilGone(browser, 'walkthrough', 5000);
    assert.deepEqual(await invoke(browser, 'get_walkthrough_status'), { ok: true, value: 'completed' });
  });

  it('shows neither the welcome nor the tour at the next start', async () => {
    await browser.deleteSession().catch(() => {});
    browser = await startSession({ port: driver.port });
    await browser.$('[data-testid="header"]').waitForExist({ timeout: 10000 });
    await afterPaint(browser);
    assert.equal(await browser.$('[data-testid="welcome-screen"]').isExisting(), false);
    assert.equal(await browser.$('[data-testid="walkthrough"]').isExisting(), false);
  });

  it('replays the welcome and the tour from the menu', async () => {
    await emit(browser, 'open-welcome');
    const screen = await browser.$('[data-testid="welcome-screen"]');
    await screen.waitForExist({ timeout: 5000 });
    assert.equal(await screen.getAttribute('data-welcome-mode'), 'replay');
    await afterPaint(browser);
    await shot(browser, 'welcome-replay.png');
    pressKeys('Escape');
    await untilGone(browser, 'welcome-screen', 5000);

    // Without a filter there is no Save as Scope button: Next passes that
    // step, and Back passes it again on the way back.
    if (await browser.$('[data-testid="clear-filters-button"]').isExisting()) await click(browser, 'clear-filters-button');
    await until(browser, async () => !(await browser.$('[data-walkthrough="save-scope"]').isExisting()), 'a filter stayed set');
    await emit(browser, 'open-walkthrough');
    await untilStep(browser, 'how-it-works');
    await click(browser, 'walkthrough-next');
    await untilStep(browser, 'sources-panel');
    await click(browser, 'walkthrough-next');
    await untilStep(browser, 'filter-bar');
    await click(browser, 'walkthrough-next');
    await untilStep(browser, 'saved-scopes');
    assert.equal(await text(browser, 'walkthrough-count'), '5 of 6');
    await until(browser, () => browser.execute(() => document.querySelector('[data-testid="walkthrough-dim"]').children.length === 4), 'the scopes were not pointed at');
    await afterPaint(browser);
    await shot(browser, 'walkthrough-replay-scopes.png');
    await click(browser, 'walkthrough-back');
    await untilStep(browser, 'filter-bar');
    await click(browser, 'walkthrough-back');
    await untilStep(browser, 'sources-panel');
    pressKeys('Escape');
    await until(browser, () => browser.$('[data-testid="walkthrough-skip"]').isExisting(), 'no skip question');
    await click(browser, 'walkthrough-skip');
    await untilGone(browser, 'walkthrough', 5000);
    assert.deepEqual(await invoke(browser, 'get_walkthrough_status'), { ok: true, value: 'skipped' });
  });

  it('hands feedback to the mail application and thanks the user on their return', async () => {
    await click(browser, 'feedback-button');
    const summary = await browser.$('#feedback-summary');
    await summary.waitForDisplayed({ timeout: 5000 });
    assert.equal(await browser.$('[data-testid="feedback-send"]').isEnabled(), false);
    await summary.click();
    typeKeys('Tags & labels?');
    await browser.$('#feedback-details').click();
    typeKeys('They vanish');
    await afterPaint(browser);
    await shot(browser, 'feedback.png');
    await click(browser, 'feedback-send');

    // The shell creates the file before it writes the address into it.
    await until(browser, () => fs.existsSync(home.mailed) && fs.statSync(home.mailed).size > 0, 'the mail application was not started');
    const url = new URL(fs.readFileSync(home.mailed, 'utf8'));
    assert.equal(url.protocol, 'mailto:');
    assert.equal(url.searchParams.get('subject'), 'Quillmoor Feedback: Tags & labels?');
    assert.match(url.searchParams.get('body'), /^They vanish\n\n---\nApp: Quillmoor \S+\nOS: Linux$/);
    await untilGone(browser, 'feedback-dialog', 5000);

    // Coming back from the mail program is the window receiving the focus again.
    await browser.execute(() => window.dispatchEvent(new FocusEvent('focus')));
    const thanks = await browser.$('[data-testid="feedback-thanks"]');
    await thanks.waitForExist({ timeout: 5000 });
    await afterPaint(browser);
    await shot(browser, 'feedback-thanks.png');
    await (await browser.$('//button[normalize-space()="You\'re welcome"]')).click();
    await untilGone(browser, 'feedback-thanks', 5000);
  });
});
