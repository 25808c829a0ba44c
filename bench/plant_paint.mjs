// The plant view page's first paint, loaded again and again in headless Chromium with several
// tabs at once: milliseconds from navigation to the first contentful paint and to the moment
// its runs table, chart and lines are filled. Each tab is an office PC of its own behind the
// reverse proxy that k6_plantd is told to trust (its address in X-Forwarded-For): from one
// address, eight pages would pass the connections one client address may hold.
//
//   node plant_paint.mjs --url URL [--loads 100] [--tabs 8]
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const puppeteer = createRequire(path.join(here, '../plant/web/package.json'))('puppeteer-core');
const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const loads = Number(args.loads || 100), tabs = Number(args.tabs || 8);

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'k6-chromium-'));
const browser = await puppeteer.launch({
  executablePath: process.env.K6_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', `--user-data-dir=${profile}`],
  defaultViewport: { width: 1600, height: 1000 },
});
const paint = [], filled = [];
let next = 0;
let pcs = 0;
async function tab() {
  // A context of its own is a window of its own: a background tab would never paint.
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setCacheEnabled(false);
  pcs += 1;
  await page.setExtraHTTPHeaders({ 'X-Forwarded-For': `127.1.0.${pcs}` });
  while (next < loads) {
    next += 1;
    await page.goto(`${args.url}#runs`, { waitUntil: 'load' });
    const t = await page.evaluate(async () => {
      await window.k6PlantView.ready;
      const done = performance.now();
      const fcp = await new Promise((resolve) => {
        const seen = performance.getEntriesByName('first-contentful-paint')[0];
        if (seen) return resolve(seen.startTime);
        new PerformanceObserver((list) => resolve(list.getEntries()[0].startTime))
          .observe({ type: 'paint', buffered: true });
        setTimeout(() => resolve(-1), 5000);
      });
      return { paint: fcp, filled: done };
    });
    paint.push(t.paint);
    filled.push(t.filled);
  }
  await context.close();
}
try {
  await Promise.all(Array.from({ length: tabs }, tab));
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify({ paint, filled }));
