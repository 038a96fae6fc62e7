// The page as Chromium shows it a few seconds into a run, for the README:
// node screenshot.mjs FOLDER OUT.png, FOLDER holding the page (scripts/screenshot-web runs this).
import puppeteer from 'puppeteer-core';
import { serveFolder } from './serve.mjs';

const [folder, out] = process.argv.slice(2);
const server = await serveFolder(folder);
const asRoot = process.getuid?.() === 0;
const browser = await puppeteer.launch({
  headless: true, executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', ...(asRoot ? ['--no-sandbox'] : [])],
});
const page = await browser.newPage();
await page.setViewport({ width: 580, height: 640 });
await page.goto(`${server.origin}/ripples.html`);
await new Promise((resolve) => setTimeout(resolve, 4000));
// The picture without the focus ring the canvas has from the start.
await page.evaluate(() => document.activeElement.blur());
await page.screenshot({ path: out });
await browser.close();
server.close();
