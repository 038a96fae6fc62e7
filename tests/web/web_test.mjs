// The demo's page in real browsers (Debian's Chromium and Firefox ESR, driven by
// puppeteer-core): frame N on the canvas is the desktop core's frame N, byte for byte;
// holding Escape ends the demo with status 0 and the page says so; a refused picture's
// one-line message is shown on the page; a visitor's own picture, of another size, is shown
// as the desktop fits it, turned upright once; the page fits a phone's width.
//
// Needs in the environment: RIPPLES_WEB_PAGES, a folder with two builds of the page
// (fixture/, on the picture RIPPLES_WEB_FIXTURE, and refused/, on a CMYK JPEG, which the
// browser decodes and the demo refuses);
// RIPPLES_WEB_OTHER, a lossless picture of another size; RIPPLES_WEB_TURNED and
// RIPPLES_WEB_UPRIGHT, a JPEG stored on its side with its EXIF orientation and the upright
// picture; and FRAME_DUMP, the desktop core's frame dumper.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import puppeteer from 'puppeteer-core';

const PAGES = process.env.RIPPLES_WEB_PAGES;
const FIXTURE = process.env.RIPPLES_WEB_FIXTURE;
const OTHER = process.env.RIPPLES_WEB_OTHER;
const TURNED = process.env.RIPPLES_WEB_TURNED;
const UPRIGHT = process.env.RIPPLES_WEB_UPRIGHT;
const FRAME_DUMP = process.env.FRAME_DUMP;
const WIDTH = 500;
const HEIGHT = 300;
const CHECKED_FRAMES = [1, 2, 10, 100, 300];

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.data': 'application/octet-stream' };

function serve(folder) {
  return http.createServer((request, response) => {
    const file = path.join(folder, path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)));
    if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
}

// Chromium refuses to start as root without --no-sandbox; users never run it so.
const asRoot = process.getuid?.() === 0;
const BROWSERS = [
  {
    name: 'Chromium', browser: 'chrome', executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...(asRoot ? ['--no-sandbox'] : [])],
  },
  { name: 'Firefox', browser: 'firefox', executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr', args: [] },
];

// Every 10 ms pause of the demo (its SDL_Delay) waits until the test releases it, so the
// frame on the canvas is known: with n pauses begun, n frames have been drawn.
function holdPauses() {
  const realSetTimeout = window.setTimeout.bind(window);
  const held = [];
  let begun = 0;
  let holding = true;
  window.setTimeout = (callback, delay, ...rest) => {
    if (delay !== 10 || !holding) return realSetTimeout(callback, delay, ...rest);
    begun += 1;
    held.push(() => callback(...rest));
    return 0;
  };
  const pending = () => new Promise((resolve) => {
    const look = () => (held.length > 0 ? resolve() : realSetTimeout(look, 1));
    look();
  });
  window.ripplesShowFrame = async (frame) => {
    await pending();
    while (begun < frame) {
      held.shift()();
      await pending();
    }
  };
  window.ripplesLetRun = () => {
    holding = false;
    while (held.length > 0) held.shift()();
  };
}

async function canvasRgb(page) {
  const encoded = await page.evaluate(() => {
    const data = document.getElementById('canvas').getContext('2d').getImageData(0, 0, 500, 300).data;
    let text = '';
    for (let i = 0; i < data.length; i += 4) text += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
    return btoa(text);
  });
  return Buffer.from(encoded, 'base64');
}

function nativeFrame(frame, folder, picture = FIXTURE) {
  const out = path.join(folder, `frame-${frame}.rgb`);
  execFileSync(FRAME_DUMP, [picture, String(frame), out]);
  return fs.readFileSync(out);
}

function differingBytes(shown, expected, tolerance = 0) {
  let differing = 0;
  for (let i = 0; i < expected.length; i += 1) if (Math.abs(shown[i] - expected[i]) > tolerance) differing += 1;
  return differing;
}

// The page on its own picture, its pauses held (holdPauses).
async function heldPage(browser) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(holdPauses);
  await page.goto(`${origin}/fixture/ripples.html`);
  return page;
}

// Chooses a file through the page's button, as a visitor does.
async function choose(page, file) {
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#choose')]);
  await chooser.accept([file]);
}

// A touch screen without a keyboard, as the page asks for one.
function keyboardless() {
  const real = window.matchMedia.bind(window);
  window.matchMedia = (query) => (query === '(hover: none) and (pointer: coarse)' ? { matches: true } : real(query));
}

async function waitFor(page, condition, timeout = 10000) {
  await page.waitForFunction(condition, { timeout, polling: 20 });
}

let server;
let origin;
let scratch;

before(async () => {
  server = serve(path.resolve(PAGES));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ripples-web-'));
});

after(() => {
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

for (const { name, ...launch } of BROWSERS) {
  describe(name, () => {
    let browser;
    before(async () => {
      try {
        browser = await puppeteer.launch({ headless: true, ...launch });
      } catch (error) {
        // One line that names the browser, for the test command to show.
        const why = String(error.message).split('\n').find((line) => line.trim()) ?? '';
        throw new Error(`${name} (${launch.executablePath}) did not start: ${why.trim()}`);
      }
    });
    after(async () => {
      await browser?.close();
    });

    test('shows the desktop frames exactly, and ends on a held Escape', async () => {
      const page = await heldPage(browser);
      for (const frame of CHECKED_FRAMES) {
        await page.evaluate((n) => window.ripplesShowFrame(n), frame);
        const shown = await canvasRgb(page);
        const expected = nativeFrame(frame, scratch);
        let differing = 0;
        for (let i = 0; i < expected.length; i += 1) if (shown[i] !== expected[i]) differing += 1;
        assert.equal(differing, 0, `frame ${frame}: ${differing} bytes differ from the desktop's`);
      }

      await page.evaluate(() => window.ripplesLetRun());
      const last = await canvasRgb(page);
      await page.keyboard.down('Escape');
      await waitFor(page, () => window.Module.ripplesExitStatus !== undefined, 5000);
      await page.keyboard.up('Escape');
      assert.equal(await page.evaluate(() => window.Module.ripplesExitStatus), 0);
      assert.equal(await page.$eval('#status', (status) => status.textContent), 'The demo has ended.');
      const kept = await canvasRgb(page);
      assert.ok(kept.some((value) => value !== 0), 'the canvas keeps the last frame');
      assert.ok(last.length === kept.length);
      await page.close();
    });

    test('shows a refused picture\'s one-line message', async () => {
      const page = await browser.newPage();
      await page.goto(`${origin}/refused/ripples.html`);
      await waitFor(page, () => window.Module.ripplesMessage !== undefined);
      const message = 'ripples: background.jpg: CMYK JPEG pictures are not supported; save it as RGB';
      assert.equal(await page.evaluate(() => window.Module.ripplesMessage), message);
      assert.equal(await page.$eval('#status', (status) => status.textContent), message);
      await page.close();
    });

    test('starts again on a chosen picture of another size, fitted exactly as on the desktop', async () => {
      const page = await heldPage(browser);
      await page.evaluate(() => window.ripplesShowFrame(5));
      await Promise.all([page.waitForNavigation(), choose(page, OTHER)]);
      for (const frame of [1, 2, 100]) {
        await page.evaluate((n) => window.ripplesShowFrame(n), frame);
        const differing = differingBytes(await canvasRgb(page), nativeFrame(frame, scratch, OTHER));
        assert.equal(differing, 0, `frame ${frame}: ${differing} bytes differ from the desktop's`);
      }
      // The page after that is its own again.
      await page.evaluate(() => window.ripplesLetRun());
      await page.reload();
      await page.evaluate(() => window.ripplesShowFrame(1));
      assert.equal(differingBytes(await canvasRgb(page), nativeFrame(1, scratch)), 0, 'the page\'s own picture');
      await page.close();
    });

    test('turns a chosen JPEG upright once, by its EXIF orientation', async () => {
      const page = await heldPage(browser);
      await page.evaluate(() => window.ripplesShowFrame(1));
      await Promise.all([page.waitForNavigation(), choose(page, TURNED)]);
      await page.evaluate(() => window.ripplesShowFrame(1));
      // The browser decodes the JPEG as it likes: held against the upright picture, within its loss.
      const expected = nativeFrame(1, scratch, UPRIGHT);
      const differing = differingBytes(await canvasRgb(page), expected, 12);
      assert.ok(differing < expected.length * 0.05, `${differing} of ${expected.length} bytes far from the upright picture`);
      await page.close();
    });

    test('refuses a chosen file that is no picture in one line, and goes on', async () => {
      const page = await heldPage(browser);
      await page.evaluate(() => window.ripplesShowFrame(3));
      const notes = path.join(scratch, 'notes.txt');
      fs.writeFileSync(notes, 'no picture here\n');
      await choose(page, notes);
      await waitFor(page, () => window.Module.ripplesMessage !== undefined);
      const message = 'ripples: notes.txt: not a JPEG, PNG, GIF or BMP picture';
      assert.equal(await page.$eval('#status', (status) => status.textContent), message);
      await page.evaluate(() => window.ripplesShowFrame(20));
      assert.equal(differingBytes(await canvasRgb(page), nativeFrame(20, scratch)), 0, 'the demo goes on as it was');
      await page.close();
    });

    test('fits a phone: no sideways scrolling, and no Escape without a keyboard', async () => {
      const page = await browser.newPage();
      await page.evaluateOnNewDocument(keyboardless);
      await page.setViewport({ width: 360, height: 740 });
      await page.goto(`${origin}/fixture/ripples.html`);
      await waitFor(page, () => document.getElementById('status').textContent !== 'Loading…');
      const layout = await page.evaluate(() => ({
        scrollWidth: document.documentElement.scrollWidth,
        clientWidth: document.documentElement.clientWidth,
        shown: document.getElementById('canvas').getBoundingClientRect().width,
        pixels: [document.getElementById('canvas').width, document.getElementById('canvas').height],
        status: document.getElementById('status').textContent,
      }));
      assert.ok(layout.scrollWidth <= layout.clientWidth, `${layout.scrollWidth} wide in ${layout.clientWidth}`);
      assert.ok(layout.shown <= 360 && layout.shown > 300, `the canvas is ${layout.shown} wide`);
      assert.deepEqual(layout.pixels, [500, 300]);
      assert.ok(!layout.status.includes('Escape'), layout.status);
      await page.close();
    });
  });
}
