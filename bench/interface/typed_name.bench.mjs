// A name typed into the filter bar, to the first matching rows on screen, in
// the real window over a catalogue of a million varied names (written by
// quillmoor_seed_name_catalogue before the program starts on it): from the
// page's key event of the last letter to the first frame that paints the
// rows of the whole word, beside the native name query's round trip through
// the bridge, the bridge's round trip alone and the idle window's frame, all
// in the same run. Run through bench/interface.sh.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { afterPaint, pressKeys, startOwnDriver, startSession } from '../../e2e/tests/harness.mjs';

import { frameIntervals, median, ms, openInListView } from './views.mjs';

const FILES = 1000000;
// Words typed, each a separate trial; enough for a steady median on a shared machine.
const TRIALS = 11;
// The pause between a person's key presses: a fast typist.
const KEY_DELAY_MS = 60;
const FIRST_PAGE = 300;

/** The made-up words of the seeded names (bench/varied_names.cpp), by index. */
function variedWords(count) {
  const consonants = 'bdfgklmnprstvz';
  const vowels = 'aeiou';
  const mask = (1n << 64n) - 1n;
  let seed = 7n;
  const words = [];
  while (words.length < count) {
    let word = '';
    for (let s = 0; s < 3; s++) {
      seed = (seed * 6364136223846793005n + 1442695040888963407n) & mask;
      word += consonants[Number((seed >> 33n) % 14n)] + vowels[Number((seed >> 45n) % 5n)];
    }
    words.push(word);
  }
  return words;
}

function seedCatalogue(dataDir, folder) {
  const seeder = path.join(path.dirname(process.env.QUILLMOOR_BINARY), 'bench', 'quillmoor_seed_name_catalogue');
  execFileSync(seeder, [dataDir, folder, String(FILES)], { stdio: 'inherit' });
}

/** Real key presses of X into the focused field, a person's pace apart. */
function typeText(text) {
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmoor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', window, 'type', '--delay', String(KEY_DELAY_MS), text]);
}

const firstRowName = (browser) =>
  browser.execute(() => document.querySelector('[data-testid="file-list-scroll"] [data-testid="row-name"]')?.textContent ?? null);

/**
 * Arms the page for one trial: every key event of the name field is noted
 * as it is dispatched, and once the whole word's read has been answered
 * each frame looks for `expected` as the first row; a timer set from the
 * frame that finds it runs once that frame's rendering is done. Waiting for
 * that answer keeps the rows of an unfinished word that begin the same way
 * from ending the trial early.
 */
function armTrial(browser, expected, word) {
  return browser.execute((want, word) => {
    const field = document.querySelector('[data-testid="search-input"]');
    const trial = { want: word, keys: [], painted: null, reads: 0, sent: null, replied: null, taken: null, before: 0 };
    window.__typedTrial = trial;
    // The name queries the page sends while the word is typed, counted at
    // the bridge's message handler (the shim itself is frozen); the read of
    // the whole word is timed from leaving the page to its reply landing.
    const channel = window.webkit.messageHandlers.quillmoor;
    if (!channel.__counted) {
      const post = channel.postMessage.bind(channel);
      channel.postMessage = (message) => {
        const { cmd, args } = JSON.parse(message.slice(message.indexOf('{')));
        const t = window.__typedTrial;
        const reply = post(message);
        if (cmd !== 'get_filtered_files' || args.cancelGroup === 'bench:typed') return reply;
        t.reads += 1;
        const whole = args.offset === 0 && args.filters.searchText === t.want;
        if (whole) t.sent = performance.now();
        // An answer given after the handler returned settles the post as a
        // failure carrying the reply (the shim reads it): either way it landed.
        const landed = () => {
          if (whole) {
            t.replied = performance.now();
            // The reply's own turn, with the page's update for it, ends before this timer runs.
            setTimeout(() => (t.taken = performance.now()), 0);
          } else if (t.replied === null) t.before += 1;
        };
        reply.then(landed, landed);
        return reply;
      };
      channel.__counted = true;
    }
    // performance.now(), not the event's timeStamp: this engine's timeStamp runs on another clock.
    const note = () => trial.keys.push(performance.now());
    field.addEventListener('keydown', note);
    const poll = () => {
      const first = document.querySelector('[data-testid="file-list-scroll"] [data-testid="row-name"]');
      if (trial.replied === null || first?.textContent !== want) return requestAnimationFrame(poll);
      setTimeout(() => {
        trial.painted = performance.now();
        field.removeEventListener('keydown', note);
      }, 0);
    };
    requestAnimationFrame(poll);
  }, expected, word);
}

const trialResult = (browser) => browser.execute(() => (window.__typedTrial.painted === null ? null : window.__typedTrial));

/** Median round trip of a command called in the page, `times` times one after another. */
function timeCommand(browser, command, args, times) {
  return browser.execute(
    async (c, a, n) => {
      const took = [];
      for (let i = 0; i < n; i++) {
        const t0 = performance.now();
        await window.__quillmoor.invoke(c, a);
        took.push(performance.now() - t0);
      }
      return took.sort((x, y) => x - y)[Math.floor(n / 2)];
    },
    command,
    args,
    times
  );
}

describe('typed name benchmark', () => {
  let driver;
  let browser;
  before(async () => {
    const dataDir = fs.mkdtempSync(path.join(process.env.E2E_WORK, 'names-catalogue-'));
    seedCatalogue(dataDir, path.join(dataDir, 'Names'));
    driver = await startOwnDriver({ QUILLMOOR_DATA_DIR: dataDir });
    browser = await startSession({ port: driver.port });
    await browser.setTimeout({ script: 120000 });
    await afterPaint(browser);
  });
  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  it(`a typed name to its first rows painted, over ${FILES} names (median of ${TRIALS})`, async () => {
    await openInListView(browser, 'Names');
    const field = await browser.$('[data-testid="search-input"]');
    const args = (text) => ({
      filters: { sourceIds: [1], typeFilters: [], searchText: text },
      limit: FIRST_PAGE,
      offset: 0,
      sortBy: 'name',
      sortDir: 'asc',
      showHidden: false,
      cancelGroup: 'bench:typed',
      cancelGen: 0
    });
    // The first row of a query and the round trip of that read, the first of its word: cold.
    const firstOf = (text) =>
      browser.execute(async (a) => {
        const t0 = performance.now();
        const rows = await window.__quillmoor.invoke('get_filtered_files', a);
        return { name: rows[0]?.name ?? null, took: performance.now() - t0 };
      }, args(text));

    const reads = [];
    const lastKey = [];
    const firstKey = [];
    const native = [];
    const cold = [];
    const leaving = [];
    const answering = [];
    const taking = [];
    const painting = [];
    const earlier = [];
    // Every trial types a word of its own, so no read of a word is warm from an earlier trial.
    const words = variedWords(1200);
    for (let i = 0, w = 100; i < TRIALS; w += 37) {
      assert.ok(w < 100 + 37 * words.length, `only ${i} of the seeded words list any file`);
      const word = words[w % words.length];
      const full = await firstOf(word);
      const expected = full.name;
      if (!expected) continue;
      i += 1;
      cold.push(full.took);
      await field.click();
      pressKeys('ctrl+a');
      pressKeys('BackSpace');
      await browser.waitUntil(async () => (await firstRowName(browser)) !== expected && (await field.getValue()) === '', { timeout: 30000 });
      await afterPaint(browser);
      await armTrial(browser, expected, word);
      typeText(word);
      let trial = null;
      await browser.waitUntil(async () => (trial = await trialResult(browser)) !== null, { timeout: 30000, timeoutMsg: `"${word}" never listed ${expected}` });
      lastKey.push(trial.painted - trial.keys[trial.keys.length - 1]);
      firstKey.push(trial.painted - trial.keys[0]);
      reads.push(trial.reads);
      leaving.push(trial.sent - trial.keys[trial.keys.length - 1]);
      answering.push(trial.replied - trial.sent);
      taking.push(trial.taken - trial.replied);
      painting.push(trial.painted - trial.taken);
      earlier.push(trial.before);
      native.push(await timeCommand(browser, 'get_filtered_files', args(word), 3));
    }
    const bridge = await timeCommand(browser, 'share_available', {}, 50);
    const frame = median(await frameIntervals(browser));
    const shown = median(lastKey);
    const reference = median(native);
    console.log(`typed name: last key to first rows painted ${ms(shown)} (goal 50 ms and at most ${ms(reference + 2 * frame)}, the query's round trip below + two frames)`);
    console.log(`typed name: first key to first rows painted ${ms(median(firstKey))} (${KEY_DELAY_MS} ms between keys)`);
    console.log(`typed name: name queries sent while a word is typed, median ${median(reads)} (words of 6 letters)`);
    console.log(
      `typed name: of which last key to its query sent ${ms(median(leaving))}, sent to reply ${ms(median(answering))}, reply taken in ${ms(median(taking))}, then painted ${ms(median(painting))}`
    );
    console.log(`typed name: replies to the word's earlier reads that land before its own, median ${median(earlier)}`);
    console.log(`reference: "get_filtered_files" for the word, ${FIRST_PAGE} rows, round trip through the bridge ${ms(reference)}`);
    console.log(`reference: the same read for a word not asked before (cold) ${ms(median(cold))}`);
    console.log(`reference: the bridge's round trip alone ("share_available") ${ms(bridge)}`);
    console.log(`reference: one frame of the idle window ${ms(frame)}`);
  });
});
