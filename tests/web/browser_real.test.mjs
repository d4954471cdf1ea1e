// The demo page in headless chromium against a running OptikaServer. Skipped unless
// BRIDGE_URL is set. The capture window's clicks are the caller's: BRIDGE_AFTER_OPEN is
// a shell command run once the page has opened the window (for example xdotool
// clicking "扫描" three times and "上传" once under the bridge's Xvfb display).
//   BRIDGE_URL         ws://127.0.0.1:1234, wss://localhost:1235, ...
//   BRIDGE_IMAGES      images the upload must deliver (default 3)
//   BRIDGE_AFTER_OPEN  shell command, must exit 0
//   BRIDGE_IMAGE_SIZE  WxH every image must have (optional)
//   BRIDGE_TIMEOUT     seconds to wait for the upload (default 120)
//   BRIDGE_STOP        1: end with the stop button; the bridge must go away
//   BRIDGE_CHECK_REFUSAL  0: skip the check that a second page is refused
//   WEB_PORT           port of the page's own HTTP server (default: a free one)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';

import {
  cards,
  launchBrowser,
  openDemo,
  screenshotPath,
  startStaticServer,
  status,
  waitForCardsSettled,
  waitForState,
} from './harness.mjs';

const env = process.env;
const url = env.BRIDGE_URL;
const skip = url ? false : 'BRIDGE_URL is not set';
const expected = Number(env.BRIDGE_IMAGES || 3);
const timeout = 1000 * Number(env.BRIDGE_TIMEOUT || 120);

let web;
let browser;
const contexts = [];

before(async () => {
  if (skip) return;
  web = await startStaticServer();
  browser = await launchBrowser();
});

after(async () => {
  for (const c of contexts) await c.close();
  await browser?.close();
  await web?.stop();
});

function shell(command) {
  return new Promise((resolve, reject) => {
    const child = spawn('/bin/sh', ['-c', command], { stdio: 'inherit' });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`BRIDGE_AFTER_OPEN exited with ${code}`))));
  });
}

test('the page opens the capture window and receives the upload', { skip, timeout: timeout + 60000 }, async () => {
  const { context, page, problems } = await openDemo(browser, web.origin, url);
  contexts.push(context);
  await page.click('#open');
  await waitForState(page, ['waiting', 'error']);
  assert.equal((await status(page)).state, 'waiting', JSON.stringify(await status(page)));

  if (env.BRIDGE_CHECK_REFUSAL !== '0') {
    const other = await openDemo(browser, web.origin, url);
    contexts.push(other.context);
    await other.page.click('#open');
    await waitForState(other.page, 'error');
    assert.equal((await status(other.page)).code, 'refused', 'a second page is refused while one is connected');
  }

  if (env.BRIDGE_AFTER_OPEN) await shell(env.BRIDGE_AFTER_OPEN);
  await waitForState(page, ['done', 'error'], timeout);
  const s = await status(page);
  assert.equal(s.state, 'done', JSON.stringify(s));
  await waitForCardsSettled(page, expected, timeout);

  const got = await cards(page);
  assert.deepEqual(
    got.map((c) => [c.index, c.count]),
    Array.from({ length: expected }, (_, i) => [i + 1, expected]),
  );
  for (const c of got) {
    assert.match(c.type, /^image\//, `image ${c.index} has an image type`);
    assert.ok(c.size > 0, `image ${c.index} is not empty`);
    if (c.type !== 'image/tiff') assert.ok(c.shown, `image ${c.index} is shown`);
    if (env.BRIDGE_IMAGE_SIZE && c.shown) assert.equal(`${c.width}x${c.height}`, env.BRIDGE_IMAGE_SIZE);
  }
  assert.deepEqual(problems, []);
  await page.mouse.move(0, 0);
  await page.screenshot({ path: screenshotPath('demo-real-bridge.png'), fullPage: true });

  if (env.BRIDGE_STOP === '1') {
    await page.click('#stop');
    await waitForState(page, ['stopped', 'error']);
    assert.equal((await status(page)).state, 'stopped');
  }
});
