// The file views on large folders, in the real window: the first rows of a
// 10,000-child folder on screen after opening it, and a scroll of a
// 50,000-row flat list from top to bottom (frames kept, and the time to fill
// the last screen), each beside the native listing command alone for the
// same rows in the same run: the first rows beside the catalogue read of
// the folder with one screen of rows in its reply. Run through
// bench/file_views.sh.
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { addIndexedSource, afterPaint, invoke, startSession } from '../../e2e/tests/harness.mjs';

import { frameIntervals, median, ms, openInListView } from './views.mjs';

const OPEN_CHILDREN = 10000;
const SCROLL_ROWS = 50000;
// Enough for steady medians on a machine that other work shares: one open can land a frame late.
const OPENS = 15;
// The first screen the folder view asks for (ui/src/lib/listing/firstScreen.ts).
const FIRST_SCREEN_FILES = 150;
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];

function makeFolder(name, count) {
  const root = path.join(process.env.E2E_WORK, name);
  fs.mkdirSync(root, { recursive: true });
  for (let i = 0; i < count; i++) fs.writeFileSync(path.join(root, `file-${String(i).padStart(5, '0')}.txt`), '');
  return root;
}

/**
 * Clicks the source's sidebar row in the page and times it until a file row
 * is painted: the first frame that finds a row in the document draws it, and
 * a timer set from that frame's callback runs once the frame's rendering is
 * done. (A message port's message would not do: this engine passes it
 * through another process, which can hold it for a frame.) The frame after
 * it, which this figure used to wait for, is timed too.
 */
function timeOpen(browser, name) {
  return browser.execute(
    (n) =>
      new Promise((done) => {
        const row = document.querySelector(`[data-testid="source-item"][data-source-name="${CSS.escape(n)}"] .name`);
        const t0 = performance.now();
        row.click();
        const poll = () => {
          if (!document.querySelector('[data-testid="file-list-scroll"] [data-testid="file-row"]')) return requestAnimationFrame(poll);
          setTimeout(() => {
            const painted = performance.now() - t0;
            requestAnimationFrame(() => done({ painted, nextFrame: performance.now() - t0 }));
          }, 0);
        };
        requestAnimationFrame(poll);
      }),
    name
  );
}

/** Times one native command in the page. */
function timeCommand(browser, command, args) {
  return browser.execute(
    async (c, a) => {
      const t0 = performance.now();
      await window.__quillmoor.invoke(c, a);
      return performance.now() - t0;
    },
    command,
    args
  );
}

/**
 * Scrolls the flat list from top to bottom in steps of one frame each, then
 * waits until no skeleton row is left on the last screen. Frames kept are
 * those painted within two display frames (33 ms) of the one before. The
 * page's own work of each frame is timed too: from the scroll event (a
 * listener of the document's capture phase, ahead of the list's) through the
 * list's handler and the updates it sets off (a listener of the list added
 * after its own), then to the end of that frame's rendering (a timer set
 * from the frame's callback runs once the rendering is done).
 */
function scrollToBottom(browser, frames) {
  return browser.execute(
    (steps) =>
      new Promise((done) => {
        const list = document.querySelector('[data-testid="file-list-scroll"]');
        const end = list.scrollHeight - list.clientHeight;
        const gaps = [];
        const script = [];
        const work = [];
        let scrollStart = null;
        const onScrollStart = (e) => {
          if (e.target === list) scrollStart = performance.now();
        };
        const onScrollEnd = () => {
          if (scrollStart !== null) script.push(performance.now() - scrollStart);
        };
        document.addEventListener('scroll', onScrollStart, true);
        list.addEventListener('scroll', onScrollEnd);
        let step = 0;
        let last = performance.now();
        const t0 = last;
        const frame = (now) => {
          gaps.push(now - last);
          last = now;
          const began = scrollStart ?? now;
          scrollStart = null;
          setTimeout(() => work.push(performance.now() - began), 0);
          step += 1;
          list.scrollTop = Math.min(end, Math.round((end * step) / steps));
          if (step < steps) return requestAnimationFrame(frame);
          const atBottom = performance.now();
          const filled = () => {
            const box = list.getBoundingClientRect();
            const waiting = [...list.querySelectorAll('[data-testid="skeleton-row"]')].some((r) => {
              const b = r.getBoundingClientRect();
              return b.bottom > box.top && b.top < box.bottom;
            });
            if (waiting) return requestAnimationFrame(filled);
            document.removeEventListener('scroll', onScrollStart, true);
            list.removeEventListener('scroll', onScrollEnd);
            done({
              scroll: atBottom - t0,
              fill: performance.now() - atBottom,
              kept: gaps.filter((g) => g <= 33.4).length,
              frames: gaps.length,
              script,
              work
            });
          };
          requestAnimationFrame(filled);
        };
        requestAnimationFrame(frame);
      }),
    frames
  );
}

describe('file view benchmarks', () => {
  let browser;
  let sources = [];
  before(async () => {
    browser = await startSession();
    await browser.setTimeout({ script: 300000 });
    await afterPaint(browser);
    const ten = await addIndexedSource(browser, makeFolder('Ten thousand', OPEN_CHILDREN));
    if (!ten) return;
    sources = [ten, await addIndexedSource(browser, makeFolder('Fifty thousand', SCROLL_ROWS)), await addIndexedSource(browser, makeFolder('One', 1))];
  });
  after(async () => {
    if (browser) for (const source of sources) await invoke(browser, 'remove_source', { id: source.id });
    await browser?.deleteSession().catch(() => {});
  });

  it(`first rows of a ${OPEN_CHILDREN}-child folder on screen after opening it (median of ${OPENS})`, async (t) => {
    if (!sources.length) return t.skip('adding a local source is not available yet');
    const [ten, , one] = sources;
    const opens = [];
    for (let i = 0; i < OPENS; i++) {
      await timeOpen(browser, one.name);
      opens.push(await timeOpen(browser, ten.name));
    }
    const native = [];
    const firstScreen = [];
    const args = { sourceId: ten.id, folderPath: ten.path, sortBy: 'name', sortDir: 'asc', showHidden: false, filters: { sourceIds: [], typeFilters: [] } };
    for (let i = 0; i < OPENS; i++) {
      native.push(await timeCommand(browser, 'get_folder_contents', args));
      // The catalogue read of the whole folder with one screen of rows in its reply.
      firstScreen.push(await timeCommand(browser, 'get_folder_contents', { ...args, firstFiles: FIRST_SCREEN_FILES }));
    }
    const shown = median(opens.map((o) => o.painted));
    const reference = median(firstScreen);
    console.log(`open a ${OPEN_CHILDREN}-child folder: first rows painted ${ms(shown)} (${(shown / reference).toFixed(2)} x the reference below; goal 1.3 x)`);
    console.log(`open a ${OPEN_CHILDREN}-child folder: the frame after the first rows ${ms(median(opens.map((o) => o.nextFrame)))}`);
    console.log(`reference: "get_folder_contents" reading the same folder, replying one screen (${FIRST_SCREEN_FILES} files) ${ms(reference)}`);
    console.log(`reference: "get_folder_contents" alone for the same folder, whole reply ${ms(median(native))}`);
    console.log(`reference: one frame of the idle window ${ms(median(await frameIntervals(browser)))}`);
  });

  it(`scroll a ${SCROLL_ROWS}-row flat list from top to bottom`, async (t) => {
    if (!sources.length) return t.skip('adding a local source is not available yet');
    const fifty = sources[1];
    await openInListView(browser, fifty.name);
    await afterPaint(browser);
    const run = await scrollToBottom(browser, 300);
    const page = { sourceId: fifty.id, sortBy: 'name', sortDir: 'asc', showHidden: false, cancelGroup: 'bench:files', cancelGen: 0 };
    const lastScreen = await timeCommand(browser, 'get_files', { ...page, offset: SCROLL_ROWS - 300, limit: 300 });
    let whole = 0;
    for (let offset = 0; offset < SCROLL_ROWS; offset += 200) whole += await timeCommand(browser, 'get_files', { ...page, offset, limit: 200 });
    console.log(`scroll ${SCROLL_ROWS} rows in ${run.frames} frames: ${run.kept} frames kept (${((100 * run.kept) / run.frames).toFixed(1)} %), ${ms(run.scroll)} scrolling`);
    console.log(`scroll ${SCROLL_ROWS} rows: last screen filled ${ms(run.fill)} after reaching the bottom`);
    console.log(
      `scroll ${SCROLL_ROWS} rows: page work per frame median ${ms(median(run.work))}, p90 ${ms(quantile(run.work, 0.9))} (goal 8 ms, half a frame), of which the scroll handler and its updates median ${ms(median(run.script))}, p90 ${ms(quantile(run.script, 0.9))}`
    );
    console.log(`reference: "get_files" alone for the last screen's rows (300 at offset ${SCROLL_ROWS - 300}) ${ms(lastScreen)}`);
    console.log(`reference: "get_files" alone for all ${SCROLL_ROWS} rows in pages of 200 ${ms(whole)}`);
  });
});
