// The demo's page in real browsers (Debian's Chromium and Firefox ESR, driven by
// puppeteer-core): frame N on the canvas is the desktop core's frame N, byte for byte;
// holding Escape ends the demo with status 0 and the page says so; a refused picture's
// one-line message is shown on the page; a visitor's own picture, of another size, is shown
// as the desktop fits it, turned upright once, and a large one shrunk first; the keyboard
// and touch are the page's but for Escape (a held finger); the picture is kept per tab; the
// page fits a phone; the console stays quiet.
//
// Needs in the environment: RIPPLES_WEB_PAGES, a folder with two builds of the page
// (fixture/, on the picture RIPPLES_WEB_FIXTURE, and refused/, on a JPEG with a stray byte
// between its segments, which the browser decodes and the demo refuses);
// RIPPLES_WEB_OTHER, a lossless picture of another size; RIPPLES_WEB_TURNED and
// RIPPLES_WEB_UPRIGHT, a JPEG stored on its side with its EXIF orientation and the upright
// picture; RIPPLES_WEB_LARGE, a smooth 4-megapixel picture the page shrinks;
// RIPPLES_WEB_MANAGED, pictures with a colour profile or transparency, or in WebP or AVIF,
// separated by colons; RIPPLES_WEB_ASIDE, TIFF and HEIC pictures, which browsers do not decode
// and the page's worker does, separated by colons; and FRAME_DUMP, the desktop core's frame
// dumper.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import puppeteer from 'puppeteer-core';
import { serveFolder } from './serve.mjs';

const PAGES = process.env.RIPPLES_WEB_PAGES;
const FIXTURE = process.env.RIPPLES_WEB_FIXTURE;
const OTHER = process.env.RIPPLES_WEB_OTHER;
const TURNED = process.env.RIPPLES_WEB_TURNED;
const UPRIGHT = process.env.RIPPLES_WEB_UPRIGHT;
const LARGE = process.env.RIPPLES_WEB_LARGE;
const MANAGED = (process.env.RIPPLES_WEB_MANAGED ?? '').split(':').filter((file) => file !== '');
const ASIDE = (process.env.RIPPLES_WEB_ASIDE ?? '').split(':').filter((file) => file !== '');
const FRAME_DUMP = process.env.FRAME_DUMP;
const WIDTH = 500;
const HEIGHT = 300;
const CHECKED_FRAMES = [1, 2, 10, 100, 300];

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

async function waitFor(page, condition, timeout = 10000, ...values) {
  await page.waitForFunction(condition, { timeout, polling: 20 }, ...values);
}

async function holdEscape(page) {
  await page.keyboard.down('Escape');
  await waitFor(page, () => window.Module.ripplesExitStatus !== undefined, 5000);
  await page.keyboard.up('Escape');
  assert.equal(await page.evaluate(() => window.Module.ripplesExitStatus), 0);
}

const statusText = (page) => page.$eval('#status', (status) => status.textContent);
const messageText = (page) => page.$eval('#message', (message) => message.textContent);

// Whether a key pressed on the canvas keeps what the browser does with it: a key event the
// page's own listeners cancel never reaches the browser's shortcuts (F5, Ctrl+R...).
const KEY_CODES = { Escape: 27, F5: 116, Tab: 9, ArrowLeft: 37 };
function keysKept(page, keys) {
  return page.evaluate((names, codes) => names.map((key) => {
    const canvas = document.getElementById('canvas');
    const press = (type) => canvas.dispatchEvent(
      new KeyboardEvent(type, { key, code: key, keyCode: codes[key], bubbles: true, cancelable: true }));
    const kept = press('keydown');
    press('keyup');
    return kept;
  }), keys, KEY_CODES);
}

let server;
let origin;
let scratch;

before(async () => {
  server = await serveFolder(PAGES);
  origin = server.origin;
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
      const message = 'ripples: background.jpg: the JPEG header is broken or cut short';
      assert.equal(await page.evaluate(() => window.Module.ripplesMessage), message);
      assert.equal(await messageText(page), message);
      await waitFor(page, () => window.Module.ripplesExitStatus !== undefined);
      assert.equal(await statusText(page), 'The demo has ended.');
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

    test('shows chosen pictures with a colour profile or transparency, or in WebP or AVIF, within 2 levels of the desktop', async (t) => {
      assert.ok(MANAGED.length > 0, 'the pictures are given');
      for (const file of MANAGED) {
        const page = await heldPage(browser);
        await page.evaluate(() => window.ripplesShowFrame(1));
        await Promise.all([page.waitForNavigation(), choose(page, file)]);
        await page.evaluate(() => window.ripplesShowFrame(1));
        // The browser converts the colours with its own code, and keeps transparent pixels
        // premultiplied: the desktop's frame, within rounding.
        const shown = await canvasRgb(page);
        const expected = nativeFrame(1, scratch, file);
        let far = 0;
        let most = 0;
        for (let i = 0; i < expected.length; i += 3) {
          const off = Math.max(...[0, 1, 2].map((c) => Math.abs(shown[i + c] - expected[i + c])));
          most = Math.max(most, off);
          if (off > 2) far += 1;
        }
        const pixels = expected.length / 3;
        t.diagnostic(`${path.basename(file)}: ${(100 * far / pixels).toFixed(2)} % of pixels more than 2 levels off, ` +
          `at most ${most}`);
        assert.ok(far <= pixels / 100, `${path.basename(file)}: ${far} of ${pixels} pixels more than 2 levels off`);
        await page.close();
      }
    });

    test('shows a chosen TIFF or HEIC, a phone\'s 12-megapixel grid among them, exactly as the desktop does', async (t) => {
      assert.ok(ASIDE.length > 0, 'the pictures are given');
      for (const file of ASIDE) {
        const page = await heldPage(browser);
        await page.evaluate(() => window.ripplesShowFrame(1));
        const started = Date.now();
        // Decoded and fitted in the page's worker by the desktop's own decoders, then shown.
        await Promise.all([page.waitForNavigation({ timeout: 60000 }), choose(page, file)]);
        t.diagnostic(`${path.basename(file)}: the page started again on it after ${Date.now() - started} ms`);
        for (const frame of [1, 100]) {
          await page.evaluate((n) => window.ripplesShowFrame(n), frame);
          const differing = differingBytes(await canvasRgb(page), nativeFrame(frame, scratch, file));
          assert.equal(differing, 0, `${path.basename(file)}, frame ${frame}: ${differing} bytes differ from the desktop's`);
        }
        await page.close();
      }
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
      const message = 'ripples: notes.txt: not a JPEG, PNG, GIF, BMP, WebP, TIFF, HEIC or AVIF picture';
      assert.equal(await messageText(page), message);
      assert.equal(await statusText(page), 'Hold Escape to quit.', 'the instruction stays');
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
      assert.equal(layout.status, 'Touch and hold the picture to quit.');
      await page.close();
    });

    test('the keyboard is the page\'s: Tab, Enter and Space on the button, every key but Escape, and all once ended', async () => {
      const page = await browser.newPage();
      await page.goto(`${origin}/fixture/ripples.html`);
      await waitFor(page, () => window.Module.ripplesReady);
      const focused = () => page.evaluate(() => document.activeElement.id);
      assert.equal(await focused(), 'canvas', 'Escape works without a click first');
      assert.deepEqual(await keysKept(page, ['F5', 'Tab', 'ArrowLeft']), [true, true, true]);
      assert.equal(await page.evaluate(() => window.Module.ripplesExitStatus), undefined);
      await page.keyboard.press('Tab');
      assert.equal(await focused(), 'choose');
      // The chooser itself opens as for a click (the other tests); here only that it is asked for.
      await page.evaluate(() => {
        window.choosersOpened = 0;
        document.getElementById('file').click = () => { window.choosersOpened += 1; };
      });
      for (const [key, opened] of [['Enter', 1], [' ', 2]]) {
        await page.keyboard.press(key);
        await waitFor(page, (count) => window.choosersOpened === count, 5000, opened);
      }
      await page.keyboard.down('Shift');
      await page.keyboard.press('Tab');
      await page.keyboard.up('Shift');
      assert.equal(await focused(), 'canvas');
      await holdEscape(page);
      assert.deepEqual(await keysKept(page, ['F5', 'Escape']), [true, true], 'every key is the browser\'s once ended');
      await page.close();
    });

    test('a chosen file is checked by the demo after it has ended too, and one too large by its size alone', async () => {
      const page = await browser.newPage();
      await page.goto(`${origin}/fixture/ripples.html`);
      await waitFor(page, () => window.Module.ripplesReady);
      await holdEscape(page);
      const notes = path.join(scratch, 'notes.txt');
      fs.writeFileSync(notes, 'no picture here\n');
      await choose(page, notes);
      await waitFor(page, () => document.getElementById('message').textContent.startsWith('ripples:'));
      assert.equal(await messageText(page), 'ripples: notes.txt: not a JPEG, PNG, GIF, BMP, WebP, TIFF, HEIC or AVIF picture');
      // Sparse: 300 MB that would take as much again to read.
      const huge = path.join(scratch, 'huge.jpg');
      fs.writeFileSync(huge, '');
      fs.truncateSync(huge, 300 * 1024 * 1024);
      await choose(page, huge);
      await waitFor(page, () => document.getElementById('message').textContent.includes('huge.jpg'));
      assert.equal(await messageText(page),
        'ripples: huge.jpg: the file is 314572800 bytes, more than the 268435456 a picture may take');
      fs.rmSync(huge);
      await page.close();
    });

    test('starts again on the same picture once ended, and keeps a picture to its own tab', async () => {
      const first = await heldPage(browser);
      await first.evaluate(() => window.ripplesShowFrame(1));
      await Promise.all([first.waitForNavigation(), choose(first, OTHER)]);
      await first.evaluate(() => window.ripplesShowFrame(1));
      const other = nativeFrame(1, scratch, OTHER);
      assert.equal(differingBytes(await canvasRgb(first), other), 0);
      // Kept for the first tab's next start, as the button does, while a second tab loads.
      await first.evaluate(() => window.ripplesLetRun());
      await holdEscape(first);
      assert.equal(await first.$eval('#again', (button) => button.hidden), false);
      await first.evaluate(() => pictures((store) => store.put(window.Module.ripplesPicture, tab)));
      const second = await heldPage(browser);
      await second.evaluate(() => window.ripplesShowFrame(1));
      assert.equal(differingBytes(await canvasRgb(second), nativeFrame(1, scratch)), 0, 'the second tab shows its own');
      await second.close();
      await Promise.all([first.waitForNavigation(), first.click('#again')]);
      await first.evaluate(() => window.ripplesShowFrame(1));
      assert.equal(differingBytes(await canvasRgb(first), other), 0, 'started again on the same picture');
      await first.close();
    });

    test('takes a JPEG whose frame header comes after its first megabyte', async () => {
      // Sixteen segments of an application's own data, 1 MB in all, before the frame header.
      const jpeg = fs.readFileSync(TURNED);
      const segment = Buffer.alloc(65535 + 2, 0x20);
      segment.writeUInt16BE(0xffef, 0);
      segment.writeUInt16BE(65535, 2);
      const padded = path.join(scratch, 'padded.jpg');
      fs.writeFileSync(padded, Buffer.concat([jpeg.subarray(0, 2), ...Array(17).fill(segment), jpeg.subarray(2)]));
      const page = await heldPage(browser);
      await page.evaluate(() => window.ripplesShowFrame(1));
      await Promise.all([page.waitForNavigation(), choose(page, padded)]);
      await page.evaluate(() => window.ripplesShowFrame(1));
      assert.equal(await page.evaluate(() => window.Module.ripplesPicture.name), 'padded.jpg');
      const expected = nativeFrame(1, scratch, UPRIGHT);
      const differing = differingBytes(await canvasRgb(page), expected, 12);
      assert.ok(differing < expected.length * 0.05, `${differing} of ${expected.length} bytes far from the picture`);
      await page.close();
    });

    test('shrinks a photo much larger than the window before keeping it, and says it is loading', async () => {
      const page = await heldPage(browser);
      await page.evaluate(() => window.ripplesShowFrame(1));
      await page.evaluate(() => {
        new MutationObserver(() => { sessionStorage.said = document.getElementById('message').textContent; })
          .observe(document.getElementById('message'), { childList: true, characterData: true, subtree: true });
      });
      await Promise.all([page.waitForNavigation(), choose(page, LARGE)]);
      assert.equal(await page.evaluate(() => sessionStorage.said), 'Loading your picture…');
      await page.evaluate(() => window.ripplesShowFrame(1));
      const kept = await page.evaluate(() => [window.Module.ripplesPicture.bytes.length, window.Module.ripplesPicture.name]);
      assert.ok(kept[0] < fs.statSync(LARGE).size / 4, `${kept[0]} bytes kept`);
      assert.equal(kept[1], path.basename(LARGE));
      const expected = nativeFrame(1, scratch, LARGE);
      const differing = differingBytes(await canvasRgb(page), expected, 6);
      assert.ok(differing < expected.length * 0.02, `${differing} of ${expected.length} bytes far from the desktop's fit`);
      await page.close();
    });

    test('a phone: a held finger ends it, a drag or a wheel scrolls, buttons fit a finger and the screen, pixels crisp', async () => {
      const page = await browser.newPage();
      await page.evaluateOnNewDocument(keyboardless);
      // On its side.
      await page.setViewport({ width: 740, height: 360, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
      await page.goto(`${origin}/fixture/ripples.html`);
      await waitFor(page, () => window.Module.ripplesReady);
      const layout = await page.evaluate(() => ({
        buttons: [...document.querySelectorAll('button:not([hidden])')].map((button) => button.getBoundingClientRect().toJSON()),
        crisp: getComputedStyle(document.getElementById('canvas')).imageRendering,
        canvas: document.getElementById('canvas').getBoundingClientRect().toJSON(),
      }));
      for (const button of layout.buttons) {
        assert.ok(button.height >= 44, `a button ${button.height} px tall`);
        assert.ok(button.bottom <= 360 && button.right <= 740, `a button at ${JSON.stringify(button)}`);
      }
      assert.ok(['pixelated', 'crisp-edges'].includes(layout.crisp), layout.crisp);

      // A page taller than the window, as a longer one would be.
      await page.evaluate(() => { document.body.style.paddingBottom = '1000px'; });
      const middle = [layout.canvas.x + layout.canvas.width / 2, layout.canvas.y + layout.canvas.height / 2];
      await page.mouse.move(...middle);
      await page.mouse.wheel({ deltaY: 60 });
      await waitFor(page, () => window.scrollY > 0, 3000);
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.touchscreen.touchStart(middle[0], middle[1] + 40);
      for (let step = 1; step <= 8; step += 1) await page.touchscreen.touchMove(middle[0], middle[1] + 40 - step * 10);
      await page.touchscreen.touchEnd();
      // Headless Firefox scrolls on no touch, whatever the page.
      if (launch.browser === 'chrome') await waitFor(page, () => window.scrollY > 0, 3000);
      assert.equal(await page.evaluate(() => window.Module.ripplesExitStatus), undefined, 'a drag is no hold');

      await page.evaluate(() => window.scrollTo(0, 0));
      await page.touchscreen.touchStart(...middle);
      await waitFor(page, () => window.Module.ripplesExitStatus !== undefined, 5000);
      await page.touchscreen.touchEnd();
      assert.equal(await page.evaluate(() => window.Module.ripplesExitStatus), 0);
      assert.equal(await page.$eval('#again', (button) => button.hidden), false);
      await page.close();
    });

    test('loads without a word in the console or a missing file, named for screen readers', async () => {
      const page = await browser.newPage();
      const heard = [];
      page.on('console', (message) => { if (['error', 'warn', 'warning'].includes(message.type())) heard.push(message.text()); });
      page.on('pageerror', (error) => heard.push(String(error)));
      page.on('response', (response) => { if (response.status() >= 400) heard.push(`${response.status()} ${response.url()}`); });
      await page.goto(`${origin}/fixture/ripples.html`);
      await waitFor(page, () => window.Module.ripplesReady);
      await page.evaluate(() => window.ripplesShowFrame?.(2));
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.deepEqual(heard, []);
      const named = await page.evaluate(() => [
        document.querySelector('link[rel=icon]').href, document.getElementById('canvas').getAttribute('aria-label'),
        document.getElementById('status').getAttribute('role')]);
      assert.ok(named[0].endsWith('/ripples.svg') && named[1] && named[2] === 'status', JSON.stringify(named));
      // What it is, in a heading, a sentence and a description; dark buttons on the dark page;
      // links that lead somewhere.
      const about = await page.evaluate(() => ({
        heading: document.querySelector('h1').textContent,
        sentence: document.querySelector('header p').textContent,
        description: document.querySelector('meta[name=description]').content,
        scheme: getComputedStyle(document.documentElement).colorScheme,
        button: getComputedStyle(document.getElementById('choose')).backgroundColor,
        links: [...document.querySelectorAll('a')].map((link) => link.href),
      }));
      assert.equal(about.heading, 'ripples');
      assert.match(about.sentence, /water ripples/i);
      assert.match(about.description, /water ripples/i);
      assert.equal(about.scheme, 'dark');
      const [r, g, b] = about.button.match(/\d+/g).map(Number);
      assert.ok(r + g + b < 3 * 128, `buttons of ${about.button}`);
      assert.ok(about.links.some((link) => /source\.tar\.gz$/.test(link)) && about.links.length >= 2, JSON.stringify(about.links));
      for (const link of about.links) assert.equal((await fetch(link)).status, 200, link);
      await page.close();
    });

    test('a refused file is refused on its first bytes, and the rest never read', async () => {
      const page = await browser.newPage();
      // What the page reads of the files a visitor chooses, in bytes.
      await page.evaluateOnNewDocument(() => {
        window.ripplesBytesRead = 0;
        const arrayBuffer = Blob.prototype.arrayBuffer;
        Blob.prototype.arrayBuffer = function () {
          window.ripplesBytesRead += this.size;
          return arrayBuffer.call(this);
        };
      });
      await page.goto(`${origin}/fixture/ripples.html`);
      await waitFor(page, () => window.Module.ripplesReady);
      // Sparse: 100 MB behind a TIFF's empty directory, and behind a JPEG's first segment, whose length is too short.
      const cases = [
        // (The page's worker reads the TIFF as libtiff asks, a piece at a time: its directory.)
        ['big.tif', Buffer.from('II*\0\x08\0\0\0', 'latin1'),
          'cannot decode the TIFF picture: Failed to allocate memory for to read TIFF directory (0 elements of 12 bytes each)'],
        ['big.jpg', Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x01]), 'the JPEG header is broken or cut short'],
      ];
      for (const [name, start, why] of cases) {
        const file = path.join(scratch, name);
        fs.writeFileSync(file, start);
        fs.truncateSync(file, 100 * 1024 * 1024);
        await page.evaluate(() => { window.ripplesBytesRead = 0; window.Module.ripplesMessage = undefined; });
        await choose(page, file);
        await waitFor(page, () => window.Module.ripplesMessage !== undefined);
        assert.equal(await messageText(page), `ripples: ${name}: ${why}`);
        const read = await page.evaluate(() => window.ripplesBytesRead);
        assert.ok(read <= 1 << 20, `${name}: ${read} bytes read`);
        fs.rmSync(file);
      }
      await page.close();
    });

    test('says so on the page when its files do not arrive, or WebAssembly is missing', async () => {
      const NOT_FETCHED = 'Its files did not arrive; reloading the page may bring them.';
      const cases = [
        ['no-wasm', null, NOT_FETCHED],
        ['no-data', null, NOT_FETCHED],
        ['fixture', () => { delete window.WebAssembly; }, 'This browser cannot run WebAssembly, which the demo needs.'],
      ];
      for (const [folder, before, line] of cases) {
        const page = await browser.newPage();
        if (before) await page.evaluateOnNewDocument(before);
        await page.goto(`${origin}/${folder}/ripples.html`);
        await waitFor(page, () => document.getElementById('status').textContent !== 'Loading…');
        assert.deepEqual([await statusText(page), await messageText(page)], ['The demo could not be loaded.', line], folder);
        await page.close();
      }
    });

    test('reflows at 400 % zoom, and is kept for the back and forward buttons', async () => {
      const page = await browser.newPage();
      // A 1280 x 656 window at 400 %.
      await page.setViewport({ width: 320, height: 164 });
      await page.evaluateOnNewDocument(() => {
        addEventListener('pageshow', (event) => { if (event.persisted) window.ripplesFromCache = true; });
      });
      await page.goto(`${origin}/fixture/ripples.html`);
      await waitFor(page, () => window.Module.ripplesReady);
      const layout = await page.evaluate(() => ({
        scrollWidth: document.documentElement.scrollWidth,
        clientWidth: document.documentElement.clientWidth,
        boxes: ['status', 'choose', 'canvas'].map((id) => document.getElementById(id).getBoundingClientRect().toJSON()),
      }));
      assert.ok(layout.scrollWidth <= layout.clientWidth, `${layout.scrollWidth} wide in ${layout.clientWidth}`);
      for (const box of layout.boxes) assert.ok(box.left >= 0 && box.right <= layout.clientWidth, JSON.stringify(box));

      await page.goto(`${origin}/fixture/THIRD-PARTY.txt`);
      await page.evaluate(() => history.back());
      await waitFor(page, () => window.ripplesFromCache === true);
      await page.close();
    });
  });
}

// A browser with JavaScript turned off: the page's own line in place of "Loading…", and no
// button that would do nothing.
describe('JavaScript off', () => {
  for (const { name, ...launch } of BROWSERS) {
    test(name, async () => {
      const options = launch.browser === 'chrome' ? launch : { ...launch, extraPrefsFirefox: { 'javascript.enabled': false } };
      const browser = await puppeteer.launch({ headless: true, ...options });
      try {
        const page = await browser.newPage();
        if (launch.browser === 'chrome') await page.setJavaScriptEnabled(false);
        await page.goto(`${origin}/fixture/ripples.html`);
        const shown = await page.evaluate(() => document.body.innerText);
        assert.match(shown, /The demo runs in JavaScript, which this browser has turned off for the page\./);
        assert.doesNotMatch(shown, /Loading|Show your own picture/);
      } finally {
        await browser.close();
      }
    });
  }
});

// A browser whose settings refuse the page any storage: the visitor is told the picture cannot
// be kept for the page's next start, and it is shown all the same, carried over in the tab.
describe('storage refused', () => {
  for (const { name, ...launch } of BROWSERS) {
    test(name, async () => {
      const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ripples-profile-'));
      let options;
      if (launch.browser === 'chrome') {
        fs.mkdirSync(path.join(profile, 'Default'));
        fs.writeFileSync(path.join(profile, 'Default', 'Preferences'),
          JSON.stringify({ profile: { default_content_setting_values: { cookies: 2 } } }));
        options = { ...launch, userDataDir: profile };
      } else {
        options = { ...launch, extraPrefsFirefox: { 'network.cookie.cookieBehavior': 2 } };
      }
      const browser = await puppeteer.launch({ headless: true, ...options });
      try {
        const page = await heldPage(browser);
        await page.evaluate(() => window.ripplesShowFrame(2));
        const warned = [];
        page.on('console', (message) => { if (['warn', 'warning'].includes(message.type())) warned.push(message.text()); });
        await Promise.all([page.waitForNavigation(), choose(page, OTHER)]);
        await waitFor(page, () => window.Module.ripplesMessage !== undefined);
        assert.equal(await messageText(page), 'Your picture is shown; it will not be kept if the page reloads.');
        assert.equal(await statusText(page), 'Hold Escape to quit.', 'the instruction stays');
        assert.ok(warned.some((line) => /^ripples: other\.bmp: cannot keep the picture while the page starts again: \S/.test(line)),
          `the browser's words in the console: ${JSON.stringify(warned)}`);
        await page.evaluate(() => window.ripplesShowFrame(20));
        assert.equal(differingBytes(await canvasRgb(page), nativeFrame(20, scratch, OTHER)), 0, 'the picture is shown');
        assert.equal(await page.evaluate(() => window.name), '', 'and not left in the tab');
      } finally {
        await browser.close();
        fs.rmSync(profile, { recursive: true, force: true });
      }
    });
  }
});
