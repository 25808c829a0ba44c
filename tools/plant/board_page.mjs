// Drives the plant page's board (ライン状況) in headless Chromium (Debian's, through
// puppeteer-core) for a test that changes the lines meanwhile: one JSON command a line on
// standard input, one JSON answer a line on standard output.
//
//   node board_page.mjs --out DIR
//
// Commands ("do"):
//   open {url, width, height, user, password}   opens the page (1920 x 1080 by default)
//   tile {line, until, timeout}                 waits until the line's tile shows what until
//                                               says: state, job, sheets, ng, rate, alarms,
//                                               heard (each a text the tile's part contains),
//                                               silent (true/false), cells {station: colour}
//   thumb {line, timeout}                       waits for a loaded NG thumbnail, enlarges it
//                                               with a click, closes it with Escape
//   layout                                      the tiles' order and whether they fit
//   runs / board                                clicks the view's tab
//   status                                      the stream's state and the page's problems
//   shot {name}                                 a screenshot into DIR
//   quit
// Every answer has "ok"; a failed wait says what the tile showed last.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = process.env.K6_PLANT_WEB || path.join(here, '../../plant/web');
const puppeteer = createRequire(path.join(web, 'package.json'))('puppeteer-core');

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const out = args.out || fs.mkdtempSync(path.join(os.tmpdir(), 'k6-board-'));
fs.mkdirSync(out, { recursive: true });

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'k6-chromium-'));
const browser = await puppeteer.launch({
  executablePath: process.env.K6_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', '--lang=ja-JP', '--accept-lang=ja-JP',
    `--user-data-dir=${profile}`],
  env: { ...process.env, LANG: 'ja_JP.UTF-8', LANGUAGE: 'ja' },
});
let page = null;
const problems = [];

// What a line's tile shows, read from the page as text.
function readTile(line) {
  return page.evaluate((name) => {
    const t = Array.from(document.querySelectorAll('#board .tile')).find((e) => e.dataset.line === name);
    if (!t) return null;
    const text = (sel) => (t.querySelector(sel) || {}).textContent || '';
    const cells = {};
    for (const c of t.querySelectorAll('.tile-strip .cell')) cells[c.dataset.station] = c.className.replace('cell', '').trim();
    const dd = Array.from(t.querySelectorAll('.tile-counts dd'), (d) => d.textContent);
    return {
      name: text('.tile-name'), state: text('.tile-state'), dataState: t.dataset.state, job: text('.tile-job'),
      sheets: dd[0], ng: dd[1], rate: dd[2], time: dd[3], alarms: text('.tile-alarms'), heard: text('.tile-heard'),
      silent: t.classList.contains('silent'), greyed: getComputedStyle(t).backgroundColor, cells,
      thumbs: t.querySelectorAll('.tile-thumbs img').length,
    };
  }, line);
}

function matches(tile, until) {
  if (!tile) return false;
  for (const [k, v] of Object.entries(until || {})) {
    if (k === 'cells') {
      for (const [s, colour] of Object.entries(v)) if (tile.cells[s] !== colour) return false;
    } else if (k === 'silent') {
      if (tile.silent !== v) return false;
    } else if (!String(tile[k] ?? '').includes(String(v))) {
      return false;
    }
  }
  return true;
}

async function poll(fn, timeout) {
  const start = Date.now();
  for (;;) {
    const v = await fn();
    if (v) return { value: v, ms: Date.now() - start };
    if (Date.now() - start > timeout) return null;
    await new Promise((r) => setTimeout(r, 25));
  }
}

const commands = {
  async open(c) {
    page = await browser.newPage();
    await page.setViewport({ width: c.width || 1920, height: c.height || 1080 });
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('dialog', async (d) => { problems.push(`dialog: ${d.message()}`); await d.dismiss(); });
    if (c.user) await page.authenticate({ username: c.user, password: c.password || '' });
    await page.goto(c.url, { waitUntil: 'load' });
    const opensOn = await page.evaluate(() => window.k6Nav.current());
    return { ok: opensOn === 'board', opensOn };
  },
  async tile(c) {
    let last = null;
    const got = await poll(async () => {
      last = await readTile(c.line);
      return matches(last, c.until) ? last : null;
    }, c.timeout || 3000);
    return got ? { ok: true, ms: got.ms, tile: got.value } : { ok: false, tile: last };
  },
  async thumb(c) {
    const got = await poll(() => page.evaluate((name) => {
      const t = Array.from(document.querySelectorAll('#board .tile')).find((e) => e.dataset.line === name);
      const img = t && t.querySelector('.tile-thumbs img');
      return img && img.complete && img.naturalWidth > 0 ? { naturalWidth: img.naturalWidth, src: img.getAttribute('src') } : null;
    }, c.line), c.timeout || 5000);
    if (!got) return { ok: false, tile: await readTile(c.line) };
    await page.click(`#board .tile[data-line="${c.line.replace(/"/g, '\\"')}"] .tile-thumbs figure`);
    const enlarged = await poll(() => page.evaluate(() => {
      const v = document.getElementById('viewer');
      const img = document.getElementById('viewer-img');
      return !v.hidden && img.complete && img.naturalWidth > 0 ? { shown: img.getBoundingClientRect().width } : null;
    }), 5000);
    await page.keyboard.press('Escape');
    const closed = await page.$eval('#viewer', (v) => v.hidden);
    return { ok: Boolean(enlarged) && enlarged.value.shown > 64 && closed, ms: got.ms, thumb: got.value, enlarged: enlarged && enlarged.value, closed };
  },
  async layout() {
    const l = await page.evaluate(() => {
      const doc = document.documentElement;
      const tiles = Array.from(document.querySelectorAll('#board .tile'));
      const bottom = Math.max(0, ...tiles.map((t) => t.getBoundingClientRect().bottom));
      return {
        tiles: tiles.length, names: tiles.map((t) => t.dataset.line),
        scrollHeight: doc.scrollHeight, innerHeight: window.innerHeight, scrollWidth: doc.scrollWidth, innerWidth: window.innerWidth,
        bottom: Math.round(bottom),
        // Elements inside the tiles that the board did not make itself: a value became markup.
        foreign: Array.from(document.querySelectorAll('#board .tile *')).filter((e) => !['H3', 'SPAN', 'HEADER', 'P', 'DL', 'DT', 'DD', 'DIV', 'FIGURE', 'FIGCAPTION', 'IMG'].includes(e.tagName)
          || (e.tagName === 'IMG' && !e.closest('.thumb'))).length,
      };
    });
    l.fits = l.scrollHeight <= l.innerHeight && l.scrollWidth <= l.innerWidth && l.bottom <= l.innerHeight;
    return { ok: true, ...l };
  },
  async runs() {
    await page.click('#views a[data-view="runs"]');
    await page.waitForSelector('#view-runs:not([hidden])');
    return { ok: await page.$eval('#view-board', (e) => e.hidden) };
  },
  async board() {
    await page.click('#views a[data-view="board"]');
    await page.waitForSelector('#view-board:not([hidden])');
    return { ok: await page.$eval('#view-runs', (e) => e.hidden) };
  },
  async status() {
    const s = await page.evaluate(() => ({ connected: window.k6Board.connected, opened: window.k6Board.opened, events: window.k6Board.events }));
    return { ok: true, ...s, problems };
  },
  async shot(c) {
    const file = path.join(out, c.name || 'board.png');
    await page.screenshot({ path: file });
    return { ok: true, file };
  },
};

const input = readline.createInterface({ input: process.stdin });
for await (const line of input) {
  if (!line.trim()) continue;
  let answer;
  try {
    const c = JSON.parse(line);
    if (c.do === 'quit') break;
    const fn = commands[c.do];
    answer = fn ? await fn(c) : { ok: false, error: `unknown command ${c.do}` };
  } catch (e) {
    answer = { ok: false, error: e.message };
  }
  process.stdout.write(JSON.stringify(answer) + '\n');
}
await browser.close();
fs.rmSync(profile, { recursive: true, force: true });
process.exit(0);
