// Drives the plant view in headless Chromium (Debian's, through puppeteer-core; no browser
// download) as a supervisor would, checks what it sees and saves screenshots.
//
//   node plant_page.mjs --url URL --out DIR [--from YYYY-MM-DD --to YYYY-MM-DD]
//        [--customer TEXT] [--expect-text TEXT] [--user U --password P]
//
// Prints one JSON line with what it found; status 0 when every check held, 1 otherwise.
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
if (!args.url || !args.out) {
  console.error('usage: plant_page.mjs --url URL --out DIR [--from D --to D] [--customer TEXT]');
  process.exit(2);
}
fs.mkdirSync(args.out, { recursive: true });

const failures = [];
const found = {};
const check = (ok, what) => { if (!ok) failures.push(what); };
const shot = async (page, name, element) => {
  const file = path.join(args.out, name);
  await (element || page).screenshot({ path: file });
  found.screenshots = (found.screenshots || []).concat(file);
};

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'k6-chromium-'));
const browser = await puppeteer.launch({
  executablePath: process.env.K6_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', '--lang=ja-JP', '--accept-lang=ja-JP',
    `--user-data-dir=${profile}`],
  defaultViewport: { width: 1600, height: 1000 },
  // The date fields show the Japanese form (YYYY/MM/DD).
  env: { ...process.env, LANG: 'ja_JP.UTF-8', LANGUAGE: 'ja' },
});
// A run of the whole tour never takes this long; a hang ends as a failure, not a stuck test.
const watchdog = setTimeout(() => { console.log(JSON.stringify({ ok: false, failures: ['timeout'] })); process.exit(1); }, 120000);

try {
  const page = await browser.newPage();
  const problems = [];
  page.on('dialog', async (d) => { problems.push(`dialog: ${d.message()}`); await d.dismiss(); });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  if (args.user) await page.authenticate({ username: args.user, password: args.password || '' });

  await page.goto(args.url, { waitUntil: 'load' });
  await page.evaluate(() => window.k6PlantView.ready);
  // The page opens on the board; the runs are one click away, on their tab.
  found.opensOn = await page.evaluate(() => window.k6Nav.current());
  check(found.opensOn === 'board', `the page opens on ${found.opensOn}, not the board`);
  await page.click('#views a[data-view="runs"]');
  await page.waitForSelector('#view-runs:not([hidden])');
  check(await page.$eval('#view-board', (e) => e.hidden), 'the board stays shown beside the runs');
  found.title = await page.title();
  found.defaultPeriod = await page.evaluate(() => [document.getElementById('from').value, document.getElementById('to').value]);
  // The date fields take the browser's own locale: Japanese, they read YYYY/MM/DD. Chromium
  // falls back to en-US (MM/DD/YYYY) when its Japanese locale file is missing (chromium-l10n).
  found.locale = await page.evaluate(() => [navigator.language, Intl.DateTimeFormat().resolvedOptions().locale, document.documentElement.lang]);
  check(found.locale[0].startsWith('ja') && found.locale[1].startsWith('ja') && found.locale[2] === 'ja',
    `the browser does not run in Japanese (${found.locale.join(', ')}; is chromium-l10n installed?)`);
  await shot(page, 'plant-runs.png');

  // The period and the customer filter, as typed into the form.
  const setValue = (sel, v) => page.$eval(sel, (e, value) => { e.value = value; }, v);
  if (args.from) await setValue('#from', args.from);
  if (args.to) await setValue('#to', args.to);
  if (args.customer !== undefined) {
    await page.click('#customer', { clickCount: 3 });
    await page.type('#customer', args.customer);
  }
  await Promise.all([
    page.waitForResponse((r) => r.url().includes('/api/runs?')),
    page.click('#apply'),
  ]);
  // The board's live events stay open: the page is idle with that one request running.
  await page.waitForNetworkIdle({ idleTime: 200, concurrency: 1 });
  const rows = await page.$$eval('#runs tbody tr[data-id]', (trs) => trs.map((tr) => Array.from(tr.cells, (c) => c.textContent)));
  found.rows = rows.length;
  found.firstRow = rows[0] || null;
  found.count = await page.$eval('#count', (e) => e.textContent);
  check(rows.length > 0, 'no runs listed for the filter');
  if (args.customer) check(rows.every((r) => r[3].includes(args.customer)), 'a listed run has another customer');
  if (args['expect-text']) check(rows.some((r) => r.includes(args['expect-text'])), 'the expected text is not shown as text');
  // Markup in a record stays text: no element of the table came from a value.
  found.tableImages = await page.$$eval('#runs img, #facts img, #lines img', (n) => n.length);
  check(found.tableImages === 0, 'a value became markup');
  await shot(page, 'plant-filtered.png');
  // A filter that was asked for is what the form shows, and the shot is not the unfiltered one.
  const filtered = args.from || args.to || args.customer;
  if (filtered) {
    found.form = await page.evaluate(() => ['from', 'to', 'customer'].map((id) => document.getElementById(id).value));
    if (args.from) check(found.form[0] === args.from, 'the form does not show the period asked for');
    if (args.to) check(found.form[1] === args.to, 'the form does not show the period asked for');
    if (args.customer) check(found.form[2] === args.customer, 'the form does not show the customer asked for');
    check(!fs.readFileSync(path.join(args.out, 'plant-filtered.png')).equals(fs.readFileSync(path.join(args.out, 'plant-runs.png'))),
      'the filtered view looks like the unfiltered one');
  }

  // Sort by NG, descending (two clicks): the column must come out ordered.
  await Promise.all([page.waitForResponse((r) => r.url().includes('sort=ng')), page.click('#runs th[data-sort="ng"]')]);
  await Promise.all([page.waitForResponse((r) => r.url().includes('sort=-ng')), page.click('#runs th[data-sort="ng"]')]);
  await page.waitForNetworkIdle({ idleTime: 200, concurrency: 1 });
  const ngs = await page.$$eval('#runs tbody tr[data-id] td:last-child', (tds) => tds.map((t) => Number(t.textContent.replace(/,/g, ''))));
  check(ngs.every((v, i) => i === 0 || ngs[i - 1] >= v), 'NG column not sorted descending');

  // One run: its details, stations and NG pictures.
  await Promise.all([page.waitForResponse((r) => /\/api\/runs\/\d+$/.test(r.url())), page.click('#runs tbody tr[data-id]')]);
  await page.waitForSelector('#details:not([hidden])');
  await page.waitForNetworkIdle({ idleTime: 300, concurrency: 1 });
  await page.waitForFunction(() => Array.from(document.querySelectorAll('#grid img')).every((i) => i.complete), { timeout: 20000 });
  const pictures = await page.$$eval('#grid img', (imgs) => imgs.map((i) => i.naturalWidth));
  found.pictures = pictures.length;
  found.stations = await page.$$eval('#stations tbody tr', (trs) => trs.map((tr) => tr.textContent));
  found.facts = await page.$$eval('#facts dd', (dds) => dds.map((d) => d.textContent));
  found.captions = await page.$$eval('#grid figcaption', (c) => c.slice(0, 3).map((x) => x.textContent));
  check(pictures.length > 0, 'the run shows no NG pictures');
  check(pictures.every((w) => w > 0), 'an NG picture did not load');
  await page.$eval('#details', (e) => e.scrollIntoView({ block: 'start' }));
  await shot(page, 'plant-details.png');

  if (pictures.length > 0) {
    await page.click('#grid figure');
    await page.waitForSelector('#viewer:not([hidden])');
    await page.waitForFunction(() => document.getElementById('viewer-img').complete && document.getElementById('viewer-img').naturalWidth > 0, { timeout: 10000 });
    found.enlarged = await page.$eval('#viewer-img', (i) => ({ natural: i.naturalWidth, shown: i.getBoundingClientRect().width }));
    check(found.enlarged.shown > 320, 'the enlarged picture is not larger');
    await shot(page, 'plant-enlarged.png');
    await page.keyboard.press('Escape');
    check(await page.$eval('#viewer', (v) => v.hidden), 'Escape did not close the enlarged picture');
  }

  // The chart: drawn pixels on its canvas, one dataset per line.
  await page.$eval('.chart-panel', (e) => e.scrollIntoView({ block: 'start' }));
  found.chart = await page.evaluate(() => {
    const c = document.getElementById('chart');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let inked = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) inked += 1;
    const chart = window.k6PlantView.state.chart;
    const rates = chart ? chart.data.datasets.flatMap((d) => d.data.filter((v) => v !== null)) : [];
    return {
      inked,
      datasets: chart ? chart.data.datasets.map((d) => d.label) : [],
      maxRate: rates.length ? Math.max(...rates) : null,
      cappedPoints: chart ? chart.data.datasets.reduce((n, d) => n + d.capped.filter((c) => c).length, 0) : 0,
      cappedNote: !document.getElementById('chart-capped').hidden,
      // Days without runs are gaps: each unbroken stretch of days with a rate is a line of
      // its own, never joined across the gap.
      stretches: chart ? chart.data.datasets.map((d) => d.data.reduce((n, v, i) => n + (v !== null && (i === 0 || d.data[i - 1] === null) ? 1 : 0), 0)) : [],
      segments: chart ? chart.data.datasets.map((d, i) => chart.getDatasetMeta(i).dataset.segments.length) : [],
    };
  });
  found.chart.gaps = found.chart.stretches.reduce((n, s) => n + Math.max(0, s - 1), 0);
  check(found.chart.stretches.every((s, i) => s === found.chart.segments[i]), 'the chart joins days across a day without runs');
  check(found.chart.inked > 1000 && found.chart.datasets.length > 0, 'the NG-rate chart is not drawn');
  check(found.chart.maxRate === null || found.chart.maxRate <= 100, `an NG rate above 100 % (${found.chart.maxRate})`);
  check(found.chart.cappedNote === (found.chart.cappedPoints > 0), 'the note on limited NG does not match the points');
  await shot(page, 'plant-chart.png', await page.$('.top'));

  // From 800 px wide up the runs table fits its panel: every column, the NG column last,
  // within the window and without scrolling sideways.
  await page.setViewport({ width: 800, height: 1000 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  found.narrow = await page.evaluate(() => {
    const doc = document.documentElement;
    const panel = document.getElementById('runs').closest('.panel').getBoundingClientRect();
    const last = Array.from(document.querySelectorAll('#runs tr > :last-child'), (c) => c.getBoundingClientRect());
    return {
      window: doc.clientWidth,
      scrollWidth: doc.scrollWidth,
      panelRight: Math.round(panel.right),
      ngLeft: Math.round(Math.min(...last.map((r) => r.left))),
      ngRight: Math.round(Math.max(...last.map((r) => r.right))),
    };
  });
  const n = found.narrow;
  check(n.scrollWidth <= n.window && n.ngRight <= n.panelRight && n.ngRight <= n.window && n.ngLeft < n.ngRight,
    `at 800 px the runs table does not fit (${JSON.stringify(n)})`);
  await page.$eval('#runs', (e) => e.scrollIntoView({ block: 'start' }));
  await shot(page, 'plant-800.png');

  found.problems = problems;
  check(problems.length === 0, 'the page reported problems');
} catch (e) {
  failures.push(`error: ${e.message}`);
} finally {
  clearTimeout(watchdog);
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify({ ok: failures.length === 0, failures, ...found }));
process.exit(failures.length === 0 ? 0 : 1);
