// Drives the questions beside the runs in headless Chromium (Debian's, through puppeteer-core)
// as a quality office would: NG by cause and a click on its tallest bar, NG over time of a
// line, the picture search with a click that enlarges a pair, the operation log, the
// downloads' links. Saves screenshots and prints one JSON line with what it saw.
//
//   node questions_page.mjs --url URL --out DIR --from YYYY-MM-DD --to YYYY-MM-DD --line NAME
//
// Status 0 when every check held, 1 otherwise.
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
if (!args.url || !args.out || !args.from || !args.to || !args.line) {
  console.error('usage: questions_page.mjs --url URL --out DIR --from D --to D --line NAME');
  process.exit(2);
}
fs.mkdirSync(args.out, { recursive: true });

const failures = [];
const found = {};
const check = (ok, what) => { if (!ok) failures.push(what); };
const shot = async (page, name) => {
  const file = path.join(args.out, name);
  await page.screenshot({ path: file, fullPage: true });
  found.screenshots = (found.screenshots || []).concat(file);
};
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'k6-chromium-'));
const browser = await puppeteer.launch({
  executablePath: process.env.K6_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', '--lang=ja-JP', '--accept-lang=ja-JP',
    `--user-data-dir=${profile}`],
  defaultViewport: { width: 1400, height: 1000 },
  env: { ...process.env, LANG: 'ja_JP.UTF-8', LANGUAGE: 'ja' },
});
const watchdog = setTimeout(() => { console.log(JSON.stringify({ ok: false, failures: ['timeout'] })); process.exit(1); }, 120000);

// The page's own requests settled: the board's live events (a stream that stays open) do not
// count. Polled with a deadline.
let inflight = 0;
const counted = (r) => r.resourceType() !== 'eventsource';
const idle = async () => {
  const end = Date.now() + 20000;
  let quiet = 0;
  while (Date.now() < end) {
    quiet = inflight === 0 ? quiet + 1 : 0;
    if (quiet >= 5) return;
    await new Promise((resolve) => { setTimeout(resolve, 50); });
  }
  throw new Error('the page did not settle');
};

try {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('request', (r) => { if (counted(r)) inflight += 1; });
  for (const done of ['requestfinished', 'requestfailed']) page.on(done, (r) => { if (counted(r)) inflight -= 1; });
  await page.goto(args.url, { waitUntil: 'load' });
  await idle();
  await page.evaluate(() => window.k6Questions.ready);

  // The period and the line of the runs view's form, as a supervisor sets them (on a page with
  // views, the runs view is opened first).
  await page.evaluate(() => { if (window.k6Nav) window.k6Nav.show('runs'); });
  await idle();
  await page.evaluate((from, to, line) => {
    document.getElementById('from').value = from;
    document.getElementById('to').value = to;
    const select = document.getElementById('line');
    select.value = line;
  }, args.from, args.to, args.line);
  check(await page.$eval('#line', (s) => s.value) === args.line, 'the line is not in the form');
  await page.click('#apply');
  await idle();
  // The run whose timeline and work record are asked for later: the oldest of the period.
  await page.click('#runs tbody tr:last-child');
  await idle();
  // On a page with views of its own the questions are one of them, with the runs' filters.
  found.ownView = await page.evaluate(() => window.k6Questions.own());
  if (found.ownView) {
    await page.evaluate(() => window.k6Nav.show('questions'));
    await idle();
    const taken = await page.evaluate(() => ['from', 'to', 'line'].map((k) => document.getElementById(`q-f-${k}`).value));
    check(taken[0] === args.from && taken[1] === args.to && taken[2] === args.line, `the questions did not take the runs' filters: ${taken}`);
  }

  // NG by cause: the bars sorted, the cumulative line ending at 100 %.
  await page.click('#q-tabs button[data-view="cause"]');
  await idle();
  const cause = await page.evaluate(() => {
    const c = window.k6Questions.state.charts['q-cause-chart'];
    return { bars: c.data.datasets[0].data, cumulative: c.data.datasets[1].data, rows: document.querySelectorAll('#q-cause-table tbody tr').length };
  });
  found.causeBars = cause.bars;
  check(cause.bars.length > 0, 'no NG cause bars');
  check(cause.bars.every((v, i) => i === 0 || v <= cause.bars[i - 1]), 'the cause bars are not sorted');
  check(Math.abs(cause.cumulative[cause.cumulative.length - 1] - 100) < 0.01, 'the cumulative line does not end at 100 %');
  check(cause.rows === cause.bars.length, 'the cause table has not a row per bar');
  // A click on the tallest bar lists its pictures.
  const box = await page.evaluate(() => {
    const c = window.k6Questions.state.charts['q-cause-chart'];
    const bar = c.getDatasetMeta(0).data[0];
    const r = c.canvas.getBoundingClientRect();
    return { x: r.left + bar.x, y: r.top + (bar.y + bar.base) / 2 };
  });
  await page.mouse.click(box.x, box.y);
  await idle();
  found.causePictures = await page.$$eval('#q-cause-pictures figure', (f) => f.length);
  await shot(page, 'questions-cause.png');
  if (found.causePictures > 0) {
    await page.click('#q-cause-pictures figure');
    check(!(await page.$eval('#q-viewer', (v) => v.hidden)), 'a click did not enlarge the picture');
    await page.keyboard.press('Escape');
    check(await page.$eval('#q-viewer', (v) => v.hidden), 'Escape did not close the enlarged picture');
  }

  // NG over time: every hour of the day, gaps where nothing ran.
  await page.click('#q-tabs button[data-view="time"]');
  await idle();
  const time = await page.evaluate(() => {
    const s = window.k6Questions.state.charts;
    return { hours: s['q-hours'].data.datasets[0].data, spanGaps: s['q-hours'].data.datasets[0].spanGaps, days: s['q-days'].data.datasets[0].data };
  });
  found.hourRates = time.hours;
  check(time.hours.length === 24, 'not 24 hours');
  check(time.hours.some((v) => v === null) && time.hours.some((v) => v !== null), 'the hours have no gaps or no rates');
  check(time.spanGaps === false, 'the hour line bridges gaps');
  check(time.days.every((v) => v === null || (v >= 0 && v <= 100)), 'a day rate beyond 100 %');
  // The run chosen in the table shows its own NG along its running time.
  const steps = await page.evaluate(() => {
    const c = window.k6Questions.state.charts['q-run'];
    const d = c ? c.data.datasets[0].data : [];
    return { run: window.k6Questions.state.run.id, steps: d.length, sum: d.reduce((a, b) => a + b, 0) };
  });
  found.runSteps = steps.steps;
  found.runStepsSum = steps.sum;
  found.runId = steps.run;
  check(found.runSteps > 0, 'no steps of the chosen run');
  await shot(page, 'questions-time.png');

  // Pictures by station and time: each NG picture beside the registration picture in force.
  await page.click('#q-tabs button[data-view="pictures"]');
  await page.evaluate((from) => {
    document.getElementById('q-pic-from').value = `${from.slice(0, 8)}02T07:00`;
    document.getElementById('q-pic-to').value = `${from.slice(0, 8)}02T10:00`;
  }, args.from);
  await page.click('#q-pictures .q-row button');
  await idle();
  found.picturePairs = await page.$$eval('#q-pic-list .q-pair', (r) => r.length);
  found.pairsWithRegistration = await page.$$eval('#q-pic-list .q-pair', (rows) => rows.filter((r) => r.querySelectorAll('figure').length === 2).length);
  check(found.pairsWithRegistration > 0, 'no NG picture beside its registration picture');
  const pair = await page.$$('#q-pic-list .q-pair');
  for (const row of pair) {
    if ((await row.$$('figure')).length === 2) {
      await (await row.$('figure')).click();
      found.enlargedPair = await page.$$eval('#q-viewer-pair figure', (f) => f.length);
      await shot(page, 'questions-pair.png');
      await page.keyboard.press('Escape');
      break;
    }
  }
  check(found.enlargedPair === 2, 'the enlarged NG picture is not beside its registration picture');
  await shot(page, 'questions-pictures.png');

  // The operation log of the line.
  await page.click('#q-tabs button[data-view="oplog"]');
  await idle();
  found.oplogRows = await page.$$eval('#q-log-table tbody tr', (r) => r.length);
  found.oplogStations = await page.$$eval('#q-log-station option', (o) => o.map((x) => x.textContent));
  await shot(page, 'questions-oplog.png');

  // The downloads: links to what the server hands out.
  await page.click('#q-tabs button[data-view="downloads"]');
  found.links = await page.$$eval('#q-downloads a[href]', (a) => a.map((x) => x.getAttribute('href')));
  for (const href of found.links) {
    const status = await page.evaluate(async (h) => (await fetch(h)).status, href);
    check(status === 200, `${href}: ${status}`);
  }
  check(found.links.some((h) => h.includes('/record.csv')), 'no work record of the chosen run');
  check(found.links.some((h) => h.startsWith('api/order.zip')), 'no order record');
  await shot(page, 'questions-downloads.png');
  failures.push(...problems);
} catch (e) {
  failures.push(`exception: ${e.message}`);
} finally {
  clearTimeout(watchdog);
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify({ ok: failures.length === 0, failures, ...found }));
process.exit(failures.length === 0 ? 0 : 1);
