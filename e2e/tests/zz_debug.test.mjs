import fs from 'node:fs';
import path from 'node:path';
import { it } from 'node:test';
import { addFolderSource, afterPaint, invoke, record, recorded, startSession } from './harness.mjs';

it('debug', async () => {
  const browser = await startSession();
  await afterPaint(browser);
  const root = path.join(process.env.E2E_WORK, 'W');
  fs.mkdirSync(root, { recursive: true });
  fs.writeFileSync(path.join(root, 'a.txt'), 'x');
  const s = await addFolderSource(browser, root);
  await record(browser, 'file-changes');
  await browser.execute(() => { window.__calls = []; const inv = window.__quillmoor.invoke; window.__quillmoor.invoke = (c, a) => { window.__calls.push([c, JSON.stringify(a).slice(0, 200)]); return inv(c, a); }; });
  const row = await browser.$(`//*[@data-testid="sidebar-source"][normalize-space()="W"]`);
  await row.click();
  await browser.pause(1500);
  fs.writeFileSync(path.join(root, 'b.txt'), 'y');
  await browser.pause(4000);
  console.log(JSON.stringify(await recorded(browser, 'file-changes')));
  console.log(JSON.stringify(await browser.execute(() => window.__calls)));
  console.log(JSON.stringify(await invoke(browser, 'get_folder_contents', { sourceId: s.id, folderPath: root, sortBy: 'name', sortDir: 'asc', showHidden: false, filters: { sourceIds: [], typeFilters: [] } })));
  // big
  const big = path.join(process.env.E2E_WORK, 'Big');
  fs.mkdirSync(big, { recursive: true });
  for (let i = 0; i < 50000; i++) fs.writeFileSync(path.join(big, `f${i}.txt`), '');
  const b = await addFolderSource(browser, big);
  const t0 = Date.now();
  const r = await invoke(browser, 'get_folder_contents', { sourceId: b.id, folderPath: big, sortBy: 'name', sortDir: 'asc', showHidden: false, filters: { sourceIds: [], typeFilters: [] } });
  console.log('native ms', Date.now() - t0, r.ok, r.ok ? r.value.files.length : r.failure);
  await browser.execute(() => { window.__calls = []; });
  const t1 = Date.now();
  await (await browser.$(`//*[@data-testid="sidebar-source"][normalize-space()="Big"]`)).click();
  await browser.waitUntil(() => browser.execute(() => !!document.querySelector('[data-testid="file-list-scroll"] [data-testid="file-row"]')), { timeout: 120000, interval: 200 });
  console.log('ui ms', Date.now() - t1);
  console.log(JSON.stringify(await browser.execute(() => window.__calls.map((c) => c[0]))));
  await browser.deleteSession();
});
