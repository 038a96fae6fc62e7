// The browser's side of scripts/measure-web: the passes' benchmark page, and the demo page's
// frame rate, in Chromium and in Firefox. Usage: node measure.mjs ORIGIN
// (ORIGIN serves build-web/ripples.html and build-web-bench/bench/web_bench.html).
import puppeteer from 'puppeteer-core';

const origin = process.argv[2];
const asRoot = process.getuid?.() === 0;
const browsers = [
  { name: 'Chromium', browser: 'chrome', executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...(asRoot ? ['--no-sandbox'] : [])] },
  { name: 'Firefox', browser: 'firefox', executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr', args: [] },
];

// Counts the demo's 10 ms pauses, one a frame.
function countPauses() {
  const realSetTimeout = window.setTimeout.bind(window);
  window.ripplesPauses = 0;
  window.setTimeout = (callback, delay, ...rest) => {
    if (delay === 10) window.ripplesPauses += 1;
    return realSetTimeout(callback, delay, ...rest);
  };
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
  await page.goto(`${origin}/build-web/ripples.html`);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const start = await page.evaluate(() => [window.ripplesPauses, performance.now()]);
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const end = await page.evaluate(() => [window.ripplesPauses, performance.now()]);
  console.log(`${name}: the demo at ${((end[0] - start[0]) * 1000 / (end[1] - start[1])).toFixed(1)} frames/s`);
  await browser.close();
}
