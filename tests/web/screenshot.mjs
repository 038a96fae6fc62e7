// The page as Chromium shows it a few seconds into a run, for the README:
// node screenshot.mjs URL OUT.png (scripts/screenshot-web serves the page and runs this).
import puppeteer from 'puppeteer-core';

const [url, out] = process.argv.slice(2);
const asRoot = process.getuid?.() === 0;
const browser = await puppeteer.launch({
  headless: true, executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', ...(asRoot ? ['--no-sandbox'] : [])],
});
const page = await browser.newPage();
await page.setViewport({ width: 580, height: 460 });
await page.goto(url);
await new Promise((resolve) => setTimeout(resolve, 4000));
// The picture without the focus ring the canvas has from the start.
await page.evaluate(() => document.activeElement.blur());
await page.screenshot({ path: out });
await browser.close();
