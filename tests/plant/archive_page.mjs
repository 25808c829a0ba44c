// Drives the plant page's archive view in headless Chromium (Debian's, through puppeteer-core)
// and reports what it shows beside the JSON it was given; then opens a run whose pictures were
// dropped and one whose pictures are kept.
//
//   node archive_page.mjs --url URL --out DIR --from YYYY-MM-DD
//
// Prints one JSON line; status 0 when the page loaded without errors.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = process.env.K6_PLANT_WEB || path.join(here, '../../plant/web');
const puppeteer = createRequire(path.join(web, 'package.json'))('puppeteer-core');

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
fs.mkdirSync(args.out, { recursive: true });

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'k6-chromium-'));
const browser = await puppeteer.launch({
  executablePath: process.env.K6_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', '--lang=ja-JP',
    `--user-data-dir=${profile}`],
  defaultViewport: { width: 1600, height: 1000 },
  env: { ...process.env, LANG: 'ja_JP.UTF-8', LANGUAGE: 'ja' },
});
const watchdog = setTimeout(() => { console.log(JSON.stringify({ ok: false, problems: ['timeout'] })); process.exit(1); }, 120000);

const result = { problems: [] };
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => result.problems.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') result.problems.push(`console: ${m.text()}`); });
  // The board's event stream stays open: the page is loaded, never idle.
  await page.goto(args.url, { waitUntil: 'load' });
  await page.evaluate(() => Promise.all([window.k6PlantView.ready, window.k6Archive.ready]));
  result.api = await page.evaluate(() => fetch('api/archive').then((r) => r.json()));
  result.page = await page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    return {
      database: text('archive-database'),
      pictures: text('archive-pictures'),
      oldest: text('archive-oldest'),
      settings: text('archive-settings'),
      growth: text('archive-growth'),
      last: text('archive-last'),
      months: [...document.querySelectorAll('#archive-months tbody tr')].map((tr) => [...tr.cells].slice(0, 2).map((c) => c.textContent)),
      actions: [...document.querySelectorAll('#archive-actions li')].map((li) => li.textContent),
      warnings: [...document.querySelectorAll('#archive-warnings .warning')].map((p) => p.textContent),
    };
  });
  // The page's tab shows the view.
  await page.click('#views a[data-view="archive"]');
  await page.waitForFunction(() => window.k6Nav.current() === 'archive', { timeout: 10000 }).catch(() => {});
  result.page.tabShowsIt = await page.evaluate(() => window.k6Nav.current() === 'archive'
    && !document.getElementById('view-archive').hidden && document.getElementById('view-runs').hidden);
  const section = await page.$('#archive');
  await section.screenshot({ path: path.join(args.out, 'plant-archive.png') });

  // The runs since the oldest month: one whose month was dropped, one kept.
  await page.click('#views a[data-view="runs"]');
  await page.waitForFunction(() => window.k6Nav.current() === 'runs', { timeout: 10000 });
  await page.$eval('#from', (e, v) => { e.value = v; }, args.from);
  await Promise.all([page.waitForResponse((r) => r.url().includes('/api/runs?')), page.click('#apply')]);
  await page.waitForNetworkIdle({ idleTime: 200, concurrency: 1 });
  const open = async (selector) => {
    const row = await page.$(selector);
    if (!row) return null;
    await Promise.all([page.waitForResponse((r) => /\/api\/runs\/\d+$/.test(r.url())), row.click()]);
    await page.waitForNetworkIdle({ idleTime: 100, concurrency: 1 });
    return page.evaluate(() => ({
      dropped: !document.getElementById('pictures-dropped').hidden,
      noNg: !document.getElementById('no-pictures').hidden,
    }));
  };
  const dropped = await open('#runs tbody tr:has(td.no-pictures-kept)');
  const kept = await open('#runs tbody tr:not(:has(td.no-pictures-kept))');
  result.page.droppedRunSays = Boolean(dropped && dropped.dropped && !dropped.noNg);
  result.page.keptRunShowsNoDropNote = Boolean(kept && !kept.dropped);
  result.ok = result.problems.length === 0;
} catch (e) {
  result.ok = false;
  result.problems.push(String(e && e.stack || e));
} finally {
  clearTimeout(watchdog);
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify(result));
process.exit(result.ok ? 0 : 1);
