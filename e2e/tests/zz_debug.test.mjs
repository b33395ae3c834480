import fs from 'node:fs';
import path from 'node:path';
import { it } from 'node:test';
import { addFolderSource, afterPaint, startSession } from './harness.mjs';

it('debug', async () => {
  const browser = await startSession();
  await afterPaint(browser);
  const root = path.join(process.env.E2E_WORK, 'Ten');
  fs.mkdirSync(root, { recursive: true });
  for (let i = 0; i < 10000; i++) fs.writeFileSync(path.join(root, `f${i}.txt`), '');
  await addFolderSource(browser, root);
  const ok = await browser.execute(() => {
    const real = window.__quillmoor;
    window.__log = [];
    const t0 = performance.now();
    const proxy = { ...real, invoke: (c, a) => { const s = performance.now(); return real.invoke(c, a).finally(() => window.__log.push([c, Math.round(s - t0), Math.round(performance.now() - t0)])); } };
    try { Object.defineProperty(window, '__quillmoor', { value: Object.assign(Object.create(Object.getPrototypeOf(real)), real, proxy), configurable: true }); } catch (e) { return String(e); }
    window.__t0 = t0;
    return window.__quillmoor.invoke === proxy.invoke;
  });
  console.log('proxied', ok);
  const painted = await browser.execute(() => new Promise((done) => {
    const row = [...document.querySelectorAll('[data-testid="sidebar-source"]')].find((r) => r.textContent.trim() === 'Ten');
    const t = performance.now();
    row.click();
    const poll = () => document.querySelector('[data-testid="file-row"]') ? done([Math.round(t - window.__t0), Math.round(performance.now() - window.__t0)]) : requestAnimationFrame(poll);
    requestAnimationFrame(poll);
  }));
  await browser.pause(3000);
  console.log('painted', JSON.stringify(painted));
  console.log(JSON.stringify(await browser.execute(() => window.__log)));
  await browser.deleteSession();
});
