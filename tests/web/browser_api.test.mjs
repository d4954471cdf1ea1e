// The demo page's folium.v1 panel in headless chromium against the whole bridge, started
// by tests/OptikaServer/bridge_demo.py (BRIDGE_API_URL; skipped without it): the camera and
// resolution pickers, three captures shown, a move and a delete, and the series as one PDF.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { launchBrowser, openDemo, screenshotPath, startStaticServer } from './harness.mjs';

const url = process.env.BRIDGE_API_URL;
const skip = url ? false : 'BRIDGE_API_URL is not set';

let web;
let browser;

before(async () => {
  if (skip) return;
  web = await startStaticServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await web?.stop();
});

const series = (page) =>
  page.$$eval('#api-series .card', (cards) =>
    cards.map((c) => ({ id: Number(c.dataset.id), shown: c.classList.contains('shown'), name: c.querySelector('.name').textContent })),
  );
async function state(page, wanted) {
  await page.waitForSelector(`#api-status:is([data-state="${wanted}"], [data-state="error"])`);
  const now = await page.$eval('#api-status', (s) => ({ state: s.dataset.state, text: s.textContent }));
  assert.equal(now.state, wanted, now.text);
}

test('the folium.v1 panel: pick a camera and resolution, capture, reorder, delete, PDF', { skip, timeout: 240000 }, async () => {
  const { context, page, problems } = await openDemo(browser, web.origin, url);
  try {
    await page.click('#api-connect');
    await state(page, 'connected');
    const cameras = await page.$$eval('#api-camera option', (o) => o.map((x) => x.textContent));
    assert.deepEqual(cameras, ['Desk Camera', 'Spare Camera']);
    await page.selectOption('#api-camera', '0');
    const sizes = await page.$$eval('#api-resolution option', (o) => o.map((x) => x.value));
    assert.deepEqual(sizes, ['1600x1200', '640x480']);
    await page.selectOption('#api-resolution', '640x480');
    await page.click('#api-apply');
    await state(page, 'applied');

    await page.click('#api-window');
    await page.waitForSelector('#api-window[data-shown="1"]');
    for (let i = 1; i <= 3; i += 1) {
      await page.click('#api-capture');
      await page.waitForFunction((n) => document.querySelectorAll('#api-series .card.shown').length === n, i);
    }
    const taken = (await series(page)).map((c) => c.id);
    assert.equal(taken.length, 3);
    // Taken at 640 x 480 (auto-crop on: the page found in it, no larger).
    const size = await page.$eval('#api-series .card img', (img) => [img.naturalWidth, img.naturalHeight]);
    assert.ok(size[0] > 0 && size[0] <= 640 && size[1] <= 480, `${size}`);

    // The last one up, then the first one out: the page follows the bridge's events.
    await page.click(`#api-series [data-id="${taken[2]}"] .up`);
    await page.waitForFunction((id) => document.querySelectorAll('#api-series .card')[1]?.dataset.id === String(id), taken[2]);
    await page.click(`#api-series [data-id="${taken[0]}"] .delete`);
    await page.waitForFunction(() => document.querySelectorAll('#api-series .card').length === 2);
    assert.deepEqual((await series(page)).map((c) => c.id), [taken[2], taken[1]]);

    await page.click('#api-pdf');
    await state(page, 'pdf');
    const link = await page.$eval('#api-pdf-link', (a) => ({ pages: a.dataset.pages, size: Number(a.dataset.size), name: a.download }));
    assert.equal(link.pages, '2');
    assert.equal(link.name, 'document.pdf');
    const head = await page.$eval('#api-pdf-link', async (a) => new TextDecoder().decode(await (await fetch(a.href)).arrayBuffer()).slice(0, 5));
    assert.equal(head, '%PDF-');

    await page.mouse.move(0, 0);
    await page.screenshot({ path: screenshotPath('demo-api.png'), fullPage: true });
    await page.click('#api-window');
    await page.waitForSelector('#api-window[data-shown="0"]');
    assert.deepEqual(problems, []);
    console.log(`SERIES ${JSON.stringify((await series(page)).map((c) => c.name))}`);
  } finally {
    await context.close();
  }
});
