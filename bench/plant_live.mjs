// The board in several headless Chromium tabs at once, each watching one line's NG count: every
// change of the count as the page shows it, with the moment it showed (the wall clock, as the
// bench that sends the sheets keeps it).
//
//   node plant_live.mjs --url URL --line L01 [--tabs 8]
//
// Prints "ready" once every tab shows the line, then records until a line "stop" on standard
// input, then prints one JSON line {"tabs": [[[count, ms], ...], ...]}.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const puppeteer = createRequire(path.join(here, '../plant/web/package.json'))('puppeteer-core');
const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const tabs = Number(args.tabs || 8);

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'k6-chromium-'));
const browser = await puppeteer.launch({
  executablePath: process.env.K6_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', `--user-data-dir=${profile}`],
  defaultViewport: { width: 1920, height: 1080 },
});
const pages = [];
for (let i = 0; i < tabs; ++i) {
  // A context of its own is a window of its own: a background tab would be throttled.
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  // Each tab stands for an office PC of its own, behind the plant's proxy: one address may
  // hold only so many connections, and eight tabs of one PC would share them.
  await page.setExtraHTTPHeaders({ 'X-Forwarded-For': `10.0.0.${i + 1}` });
  await page.goto(args.url, { waitUntil: 'load' });
  await page.waitForFunction((line) => document.querySelector(`#board .tile[data-line="${line}"] .tile-counts dd:nth-of-type(2)`), { timeout: 30000 }, args.line);
  // Each change of the NG count, stamped when the page has put it there.
  await page.evaluate((line) => {
    window.k6Seen = [];
    const dd = document.querySelector(`#board .tile[data-line="${line}"] .tile-counts dd:nth-of-type(2)`);
    new MutationObserver(() => {
      window.k6Seen.push([Number(dd.textContent.replace(/,/g, '')), Date.now()]);
    }).observe(dd, { childList: true, characterData: true, subtree: true });
  }, args.line);
  pages.push(page);
}
console.log('ready');
const input = readline.createInterface({ input: process.stdin });
for await (const line of input) if (line.trim() === 'stop') break;
const seen = [];
for (const p of pages) seen.push(await p.evaluate(() => window.k6Seen));
await browser.close();
fs.rmSync(profile, { recursive: true, force: true });
console.log(JSON.stringify({ tabs: seen }));
process.exit(0);
