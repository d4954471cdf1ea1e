// The demo page in headless chromium against the mock bridge: what a user of the page
// sees for uploads, refusals, a missing bridge, a stop and a lost connection.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import {
  FIXTURES,
  cards,
  launchBrowser,
  openDemo,
  run,
  screenshotPath,
  startMock,
  startStaticServer,
  status,
  unusedPort,
  waitForCardsSettled,
  waitForState,
} from './harness.mjs';

const fixture = (name) => join(FIXTURES, name);
const sha256 = (buf) => createHash('sha256').update(buf).digest('hex');

function expectedCard(name, index, count, type, width, height) {
  const data = readFileSync(fixture(name));
  return { index, count, type, size: data.length, width, height, sha256: sha256(data) };
}

let web;
let browser;
const cleanups = [];

before(async () => {
  web = await startStaticServer();
  browser = await launchBrowser();
});

after(async () => {
  for (const fn of cleanups.reverse()) await fn();
  await browser?.close();
  await web?.stop();
});

async function mockBridge(options) {
  const mock = await startMock(options);
  cleanups.push(mock.stop);
  return mock;
}

async function demo(bridgeUrl, contextOptions, initScript) {
  const d = await openDemo(browser, web.origin, bridgeUrl, contextOptions, initScript);
  cleanups.push(() => d.context.close());
  return d;
}

describe('uploads', () => {
  test('each file of an upload is shown with its detected type and size; TIFF is a download', async () => {
    const files = ['scan.jpg', 'scan.png', 'scan.bmp', 'scan.tif', 'empty.bin'];
    const mock = await mockBridge(['--files', ...files.map(fixture)]);
    const { page, problems } = await demo(mock.url);

    await page.click('#open');
    await waitForState(page, 'done');
    await waitForCardsSettled(page, 5);

    assert.deepEqual(mock.messages(), ['open-optikaUI']);
    const got = await cards(page);
    const want = [
      expectedCard('scan.jpg', 1, 5, 'image/jpeg', 320, 240),
      expectedCard('scan.png', 2, 5, 'image/png', 300, 200),
      expectedCard('scan.bmp', 3, 5, 'image/bmp', 160, 120),
      expectedCard('scan.tif', 4, 5, 'image/tiff', null, null),
      expectedCard('empty.bin', 5, 5, 'application/octet-stream', null, null),
    ];
    assert.deepEqual(
      got.map(({ index, count, type, size, width, height, sha256 }) => ({ index, count, type, size, width, height, sha256 })),
      want,
    );
    assert.deepEqual(
      got.map((c) => [c.shown, c.download]),
      [
        [true, 'image_001.jpg'],
        [true, 'image_002.png'],
        [true, 'image_003.bmp'],
        [false, 'image_004.tif'],
        [false, 'image_005.bin'],
      ],
    );
    const tiff = got[3];
    assert.equal(tiff.downloadOnly, true);
    assert.equal(tiff.linkText, '下载 TIFF');

    // The TIFF's link hands the user the uploaded file itself.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('.card[data-index="4"] a.download')]);
    assert.equal(download.suggestedFilename(), 'image_004.tif');
    assert.equal(sha256(readFileSync(await download.path())), want[3].sha256);

    const s = await status(page);
    assert.equal(s.progress, '5 / 5');
    assert.match(s.message, /已收到 5 张图像/);
    assert.equal(await page.textContent('#count'), '5 张');
    assert.deepEqual(problems, []);

    await page.mouse.move(0, 0);
    await page.screenshot({ path: screenshotPath('demo-upload.png'), fullPage: true });
  });

  test('images appear as they arrive, and a new open starts a new series', async () => {
    const mock = await mockBridge(['--files', fixture('scan.jpg'), fixture('scan.png'), fixture('scan.bmp'), '--hold-after', '1']);
    const { page } = await demo(mock.url);

    // The first image is out, the other two are held back until the page has shown it.
    await page.click('#open');
    await mock.waitFor((e) => e.event === 'held');
    await page.waitForFunction(() => document.querySelectorAll('#gallery .card').length === 1);
    const midway = await status(page);
    assert.equal(midway.state, 'receiving');
    assert.equal(midway.progress, '1 / 3');
    assert.match(midway.message, /1 \/ 3/);
    mock.release();
    await waitForState(page, 'done');

    await page.click('#open');
    await page.waitForFunction(() => document.querySelectorAll('#gallery .card').length <= 1);
    await waitForState(page, 'done');
    await waitForCardsSettled(page, 3);
    assert.deepEqual(
      (await cards(page)).map((c) => [c.index, c.count, c.type]),
      [
        [1, 3, 'image/jpeg'],
        [2, 3, 'image/png'],
        [3, 3, 'image/bmp'],
      ],
    );
    assert.deepEqual(mock.messages(), ['open-optikaUI', 'open-optikaUI']);
  });

  let big = null;
  async function bigJpeg() {
    if (!big) {
      const dir = mkdtempSync(join(tmpdir(), 'folium-web-'));
      cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
      big = join(dir, 'big.jpg');
      await run('convert', ['-size', '3264x2448', 'plasma:', '-attenuate', '0.6', '+noise', 'Gaussian', '-quality', '95', big]);
    }
    return big;
  }

  // Browsers without Uint8Array.fromBase64 take the sliced atob path.
  for (const [decoder, hideNative] of [['the native decoder', false], ['sliced atob', true]]) {
    test(`an 8 MP capture arrives whole and is shown at full size (${decoder})`, async () => {
      const file = await bigJpeg();
      const mock = await mockBridge(['--files', file, fixture('scan.png')]);
      const { page } = await demo(mock.url, {}, hideNative && (() => delete Uint8Array.fromBase64));
      assert.equal(await page.evaluate(() => typeof Uint8Array.fromBase64), hideNative ? 'undefined' : 'function');

      await page.click('#open');
      await waitForState(page, 'done', 60000);
      await waitForCardsSettled(page, 2, 60000);
      const [first, second] = await cards(page);
      const size = statSync(file).size;
      assert.ok(size > 4 * 1024 * 1024, 'the test image is large');
      assert.deepEqual(
        { type: first.type, size: first.size, width: first.width, height: first.height, sha256: first.sha256 },
        { type: 'image/jpeg', size, width: 3264, height: 2448, sha256: sha256(readFileSync(file)) },
      );
      assert.equal(second.type, 'image/png');
    });
  }
});

describe('errors the page explains', () => {
  test('no bridge running', async () => {
    const { page } = await demo(`ws://127.0.0.1:${await unusedPort()}`);
    for (const button of ['#open', '#stop']) {
      await page.click(button);
      await waitForState(page, 'error');
      const s = await status(page);
      assert.equal(s.code, 'not-running', button);
      assert.match(s.message, /OptikaServer 没有运行/);
    }
    assert.equal(await page.isDisabled('#disconnect'), true);
  });

  const origins = [
    ['the denied origin', (origin) => ['--denied-origin', origin], 'error', 'denied-origin'],
    ['an origin missing from the allow-list', () => ['--allowed-origins', 'https://example.org,null'], 'error', 'origin-not-allowed'],
    ['an origin on the allow-list', (origin) => ['--allowed-origins', `https://example.org, ${origin}`], 'waiting', null],
  ];
  for (const [name, options, state, reason] of origins) {
    test(`a page from ${name}`, async () => {
      const mock = await mockBridge(options(web.origin));
      const { page } = await demo(mock.url);
      await page.click('#open');
      await waitForState(page, state);
      if (reason) {
        const s = await status(page);
        assert.equal(s.code, 'refused');
        assert.match(s.message, /拒绝了本页面/);
        assert.deepEqual(await mock.waitFor((e) => e.event === 'refused'), { event: 'refused', reason, origin: web.origin });
        assert.deepEqual(mock.messages(), []);
      } else {
        assert.deepEqual(await mock.waitFor((e) => e.event === 'message'), { event: 'message', text: 'open-optikaUI' });
      }
    });
  }

  test('a second page is refused until the first one leaves', async () => {
    const mock = await mockBridge([]);
    const first = await demo(mock.url);
    const second = await demo(mock.url);

    await first.page.click('#open');
    await waitForState(first.page, 'waiting');
    await second.page.click('#open');
    await waitForState(second.page, 'error');
    assert.equal((await status(second.page)).code, 'refused');
    await mock.waitFor((e) => e.event === 'refused' && e.reason === 'busy');
    await second.page.screenshot({ path: screenshotPath('demo-refused.png') });

    await first.page.click('#disconnect');
    await waitForState(first.page, 'idle');
    await mock.waitFor((e) => e.event === 'closed');
    await second.page.click('#open');
    await waitForState(second.page, 'waiting');
    assert.deepEqual(mock.messages(), ['open-optikaUI', 'open-optikaUI']);
  });

  test('a connection lost in mid-upload says how much arrived', async () => {
    const mock = await mockBridge([
      '--files',
      ...['scan.jpg', 'scan.png', 'scan.bmp', 'scan.tif'].map(fixture),
      '--drop-after',
      '2',
    ]);
    const { page } = await demo(mock.url);
    await page.click('#open');
    await waitForState(page, 'error');
    const s = await status(page);
    assert.equal(s.code, 'closed');
    assert.match(s.message, /意外断开.*2 \/ 4/);
    await waitForCardsSettled(page, 2);
    assert.equal(await page.isDisabled('#disconnect'), true);
  });
});

test('stop closes the capture window and ends the bridge', async () => {
  const mock = await mockBridge([]);
  const { page } = await demo(mock.url);
  await page.click('#open');
  await waitForState(page, 'waiting');
  await page.click('#stop');
  await waitForState(page, 'stopped');
  assert.deepEqual(mock.messages(), ['open-optikaUI', 'stop-server']);
  assert.deepEqual(await mock.exited, { code: 0, signal: null });
  assert.match((await status(page)).message, /桥接程序已停止/);
});

test('wss: an upload over TLS', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'folium-web-tls-'));
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  const f = (name) => join(dir, name);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  await run('openssl', ['req', '-x509', ...ec, '-keyout', f('ca.key'), '-out', f('root.pem'), '-days', '2', '-subj', '/CN=folium test CA']);
  await run('openssl', ['req', ...ec, '-keyout', f('server.key'), '-out', f('server.csr'), '-subj', '/CN=localhost']);
  writeFileSync(f('ext.cnf'), 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n');
  await run('openssl', ['x509', '-req', '-in', f('server.csr'), '-CA', f('root.pem'), '-CAkey', f('ca.key'), '-CAcreateserial',
    '-out', f('server.crt'), '-days', '2', '-extfile', f('ext.cnf')]);

  const mock = await mockBridge(['--tls-cert', f('server.crt'), '--tls-key', f('server.key'), '--files', fixture('scan.jpg')]);
  assert.match(mock.url, /^wss:/);
  const { page } = await demo(mock.url, { ignoreHTTPSErrors: true });
  await page.click('#open');
  await waitForState(page, 'done');
  await waitForCardsSettled(page, 1);
  const [card] = await cards(page);
  assert.deepEqual([card.type, card.width, card.height], ['image/jpeg', 320, 240]);
});
