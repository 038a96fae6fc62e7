// The browser's side of scripts/measure-web: the passes' benchmark page, and the demo page's
// frame rate, first frame and weight, and a visitor's large photos (time to their first frame,
// the page's processes' memory at the peak and while the demo runs, the longest freeze), in
// Chromium and in Firefox. Usage: node measure.mjs [PHOTO...], in the folder that holds
// build-web/ripples.html and build-web-bench/bench/web_bench.html, which it serves.
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { serveFolder } from './serve.mjs';

const server = await serveFolder('.');
const { origin } = server;
const photos = process.argv.slice(2);
const asRoot = process.getuid?.() === 0;
const browsers = [
  { name: 'Chromium', browser: 'chrome', executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...(asRoot ? ['--no-sandbox'] : [])] },
  { name: 'Firefox', browser: 'firefox', executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr', args: [] },
];

// Counts the demo's 10 ms pauses, one a frame, and notes when the first began (the first
// frame drawn) and the longest the page went without running a timer.
function countPauses() {
  const realSetTimeout = window.setTimeout.bind(window);
  window.ripplesPauses = 0;
  window.setTimeout = (callback, delay, ...rest) => {
    if (delay === 10 && window.ripplesPauses++ === 0) window.ripplesFirstFrame = Date.now();
    return realSetTimeout(callback, delay, ...rest);
  };
  let last = performance.now();
  window.ripplesLongestFreeze = 0;
  setInterval(() => {
    const now = performance.now();
    window.ripplesLongestFreeze = Math.max(window.ripplesLongestFreeze, now - last);
    last = now;
    sessionStorage.longestFreeze = Math.max(Number(sessionStorage.longestFreeze ?? 0), window.ripplesLongestFreeze);
  }, 10);
}

// The resident memory of the largest of the browser's page processes (Chromium's renderers,
// Firefox's content processes), which is the tab's, in MB.
function pageMemory(browser) {
  const read = (file) => {
    try {
      return fs.readFileSync(file, 'utf8');
    } catch {
      return ''; // gone meanwhile
    }
  };
  const processes = fs.readdirSync('/proc').filter((entry) => /^\d+$/.test(entry));
  const parent = new Map(processes.map((pid) => [pid, read(`/proc/${pid}/stat`).split(') ')[1]?.split(' ')[1]]));
  const inBrowser = (pid) => {
    for (let at = pid; at; at = parent.get(at)) if (at === String(browser.process().pid)) return true;
    return false;
  };
  let largest = 0;
  for (const pid of processes) {
    const command = read(`/proc/${pid}/cmdline`);
    if (!(command.includes('--type=renderer') || command.includes('-contentproc')) || !inBrowser(pid)) continue;
    largest = Math.max(largest, Number(/VmRSS:\s+(\d+)/.exec(read(`/proc/${pid}/status`))?.[1] ?? 0));
  }
  return largest / 1024;
}

const pageBytes = ['html', 'js', 'wasm', 'data', 'svg']
  .reduce((sum, kind) => sum + fs.statSync(`build-web/ripples.${kind}`).size, 0);
console.log(`the page: ${(pageBytes / 1024).toFixed(0)} KB (build-web/ripples.{html,js,wasm,data,svg})`);

async function photo(launch, file) {
  const browser = await puppeteer.launch({ headless: true, ...launch });
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(countPauses);
  await page.goto(`${origin}/build-web/ripples.html`);
  await page.waitForFunction(() => window.Module?.ripplesReady, { polling: 20 });
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const before = pageMemory(browser);
  let peak = before;
  const sampler = setInterval(() => { peak = Math.max(peak, pageMemory(browser)); }, 20);
  const chosen = Date.now();
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#choose')]);
  await Promise.all([page.waitForNavigation({ timeout: 120000 }), chooser.accept([file])]);
  await page.waitForFunction(() => window.ripplesFirstFrame !== undefined, { timeout: 120000, polling: 20 });
  const shown = await page.evaluate(() => window.ripplesFirstFrame);
  await new Promise((resolve) => setTimeout(resolve, 3000));
  clearInterval(sampler);
  const running = pageMemory(browser);
  // A browser may forget the photo's decoded pixels only a few seconds later.
  await new Promise((resolve) => setTimeout(resolve, 7000));
  const later = pageMemory(browser);
  const freeze = await page.evaluate(() => Number(sessionStorage.longestFreeze));
  await browser.close();
  return `first frame ${shown - chosen} ms after the choice; the tab's process ${before.toFixed(0)} MB before, ` +
    `${peak.toFixed(0)} MB at the peak, ${running.toFixed(0)} MB while the demo runs (${later.toFixed(0)} MB 10 s on); longest freeze ${freeze.toFixed(0)} ms`;
}

for (const { name, ...launch } of browsers) {
  const browser = await puppeteer.launch({ headless: true, ...launch });
  const bench = await browser.newPage();
  const lines = [];
  bench.on('console', (message) => lines.push(message.text()));
  await bench.goto(`${origin}/build-web-bench/bench/web_bench.html`);
  await bench.waitForFunction(() => window.Module?.calledRun && typeof EXITSTATUS !== 'undefined', { timeout: 120000 })
    .catch(() => {});
  await new Promise((resolve) => setTimeout(resolve, 500));
  console.log(`${name}: the passes, µs per frame`);
  for (const line of lines.filter((text) => /^(path|reference|plain|wasm_simd)/.test(text))) console.log(`  ${line}`);

  const page = await browser.newPage();
  await page.evaluateOnNewDocument(countPauses);
  const opened = Date.now();
  await page.goto(`${origin}/build-web/ripples.html`);
  await page.waitForFunction(() => window.ripplesFirstFrame !== undefined, { polling: 10 });
  console.log(`${name}: the first frame ${await page.evaluate(() => window.ripplesFirstFrame) - opened} ms after the page was asked for`);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const start = await page.evaluate(() => [window.ripplesPauses, performance.now()]);
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const end = await page.evaluate(() => [window.ripplesPauses, performance.now()]);
  console.log(`${name}: the demo at ${((end[0] - start[0]) * 1000 / (end[1] - start[1])).toFixed(1)} frames/s`);
  await page.close();
  await browser.close();
  for (const file of photos) console.log(`${name}: ${path.basename(file)}: ${await photo(launch, file)}`);
}
server.close();
