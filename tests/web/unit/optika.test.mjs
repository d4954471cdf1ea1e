// Unit tests of web/optika.js: message parsing, type detection, Base64 decoding and
// the client's state machine against a scripted WebSocket.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';

import {
  OptikaBridge,
  OptikaError,
  decodeBase64,
  decodeBase64Chunked,
  detectImageType,
  extensionForType,
  parseUploadMessage,
} from '../../../web/optika.js';

const bytes = (...b) => Uint8Array.from(b);
const b64 = (u8) => Buffer.from(u8).toString('base64');
const upload = (count, data) => `open-optikaUI:${count}:${b64(data)}:`;

const JPEG = bytes(0xff, 0xd8, 0xff, 0xe0, 0, 0x10);
const PNG = bytes(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a);
const BMP = bytes(0x42, 0x4d, 0x36, 0, 0, 0);
const TIFF_LE = bytes(0x49, 0x49, 0x2a, 0x00, 8, 0, 0, 0);
const TIFF_BE = bytes(0x4d, 0x4d, 0x00, 0x2a, 0, 0, 0, 8);

describe('detectImageType', () => {
  const cases = [
    ['JPEG', JPEG, 'image/jpeg', 'jpg'],
    ['PNG', PNG, 'image/png', 'png'],
    ['BMP', BMP, 'image/bmp', 'bmp'],
    ['BMP, signature only', bytes(0x42, 0x4d), 'image/bmp', 'bmp'],
    ['TIFF little-endian', TIFF_LE, 'image/tiff', 'tif'],
    ['TIFF big-endian', TIFF_BE, 'image/tiff', 'tif'],
    ['empty file', bytes(), 'application/octet-stream', 'bin'],
    ['JPEG cut after two bytes', bytes(0xff, 0xd8), 'application/octet-stream', 'bin'],
    ['TIFF with wrong fourth byte', bytes(0x49, 0x49, 0x2a, 0x01), 'application/octet-stream', 'bin'],
    ['mixed TIFF byte order', bytes(0x49, 0x49, 0x00, 0x2a), 'application/octet-stream', 'bin'],
    ['GIF', new TextEncoder().encode('GIF89a'), 'application/octet-stream', 'bin'],
    ['PNG signature shifted', bytes(0, 0x89, 0x50, 0x4e, 0x47), 'application/octet-stream', 'bin'],
  ];
  for (const [name, data, type, ext] of cases) {
    test(name, () => {
      assert.equal(detectImageType(data), type);
      assert.equal(extensionForType(type), ext);
    });
  }
});

describe('parseUploadMessage', () => {
  const cases = [
    ['one of three', 'open-optikaUI:3:/9j/4A==:', { count: 3, base64: '/9j/4A==' }],
    ['zero-byte file', 'open-optikaUI:1::', { count: 1, base64: '' }],
    ['two-digit count', 'open-optikaUI:12:QUJD:', { count: 12, base64: 'QUJD' }],
    ['leading zero', 'open-optikaUI:03:QUJD:', null],
    ['count zero', 'open-optikaUI:0::', null],
    ['signed count', 'open-optikaUI:+3:QUJD:', null],
    ['no count', 'open-optikaUI::QUJD:', null],
    ['no closing colon', 'open-optikaUI:3:QUJD', null],
    ['header only', 'open-optikaUI:3:', null],
    ['bare command', 'open-optikaUI', null],
    ['other text', 'hello', null],
    ['not a string', new ArrayBuffer(4), null],
  ];
  for (const [name, text, expected] of cases) {
    test(name, () => assert.deepEqual(parseUploadMessage(text), expected));
  }
});

describe('Base64 decoding', () => {
  test('every length up to 40 bytes, with small chunks crossing padding', () => {
    for (let n = 0; n <= 40; n++) {
      const data = randomBytes(n);
      for (const chunk of [4, 8, 12, 1 << 18]) {
        assert.deepEqual(Buffer.from(decodeBase64Chunked(b64(data), chunk)), data, `length ${n}, chunk ${chunk}`);
      }
      assert.deepEqual(Buffer.from(decodeBase64(b64(data))), data);
    }
  });

  test('a 9 MB file over many chunks', () => {
    const data = randomBytes(9 * 1024 * 1024 + 2);
    assert.ok(Buffer.from(decodeBase64(b64(data))).equals(data));
  });

  const bad = [
    ['length not a multiple of 4', 'QUJ'],
    ['character outside the alphabet', 'QU-D'],
    ['URL-safe alphabet', 'QU_D'],
    ['padding inside', 'QQ==QUJD'],
    ['line break', 'QUJD\nQUJD'],
    ['three padding characters', 'Q==='],
  ];
  for (const [name, text] of bad) {
    test(`refuses ${name}`, () => {
      assert.throws(() => decodeBase64Chunked(text), SyntaxError);
      assert.throws(() => decodeBase64(text), SyntaxError);
    });
  }
});

// A WebSocket whose far end the test plays.
class FakeSocket {
  static instances = [];
  static failConstruct = null;

  constructor(url) {
    if (FakeSocket.failConstruct) throw FakeSocket.failConstruct;
    this.url = url;
    this.sent = [];
    this.closedByPage = null;
    FakeSocket.instances.push(this);
  }
  send(text) {
    this.sent.push(text);
  }
  close(code) {
    this.closedByPage = code ?? 1005;
    queueMicrotask(() => this.onclose?.({ code: this.closedByPage, reason: '' }));
  }
  accept() {
    this.onopen?.({});
  }
  drop(code = 1006) {
    this.onerror?.({});
    this.onclose?.({ code, reason: '' });
  }
  deliver(data) {
    this.onmessage?.({ data });
  }
  static last() {
    return FakeSocket.instances.at(-1);
  }
}

function record(bridge) {
  const events = [];
  for (const name of ['connected', 'uploadstart', 'image', 'uploadcomplete', 'error', 'close']) {
    bridge.addEventListener(name, (e) => events.push({ name, ...e.detail }));
  }
  const of = (name) => events.filter((e) => e.name === name);
  return { events, of };
}

async function connected(options = {}) {
  const bridge = new OptikaBridge('ws://127.0.0.1:1234', { WebSocket: FakeSocket, probe: async () => false, ...options });
  const log = record(bridge);
  const opening = bridge.openCaptureWindow();
  const ws = FakeSocket.last();
  ws.accept();
  await opening;
  return { bridge, ws, ...log };
}

describe('OptikaBridge', () => {
  test('open, then an upload of four typed images with progress and one completion', async () => {
    const { bridge, ws, of } = await connected();
    assert.deepEqual(ws.sent, ['open-optikaUI']);
    assert.equal(bridge.connected, true);
    const files = [JPEG, PNG, BMP, TIFF_BE];
    files.forEach((f, i) => {
      ws.deliver(upload(4, f));
      if (i < 3) assert.deepEqual(bridge.uploadProgress, { received: i + 1, count: 4 });
    });
    assert.equal(bridge.uploadProgress, null);
    assert.deepEqual(of('uploadstart').map((e) => e.count), [4]);
    const images = of('image');
    assert.deepEqual(images.map((e) => [e.index, e.count, e.type, e.size]), [
      [1, 4, 'image/jpeg', JPEG.length],
      [2, 4, 'image/png', PNG.length],
      [3, 4, 'image/bmp', BMP.length],
      [4, 4, 'image/tiff', TIFF_BE.length],
    ]);
    for (const [i, e] of images.entries()) {
      assert.equal(e.blob.type, e.type);
      assert.deepEqual(new Uint8Array(await e.blob.arrayBuffer()), files[i]);
    }
    const done = of('uploadcomplete');
    assert.equal(done.length, 1);
    assert.equal(done[0].count, 4);
    assert.equal(done[0].images.length, 4);
    assert.equal(of('error').length, 0);
  });

  test('two uploads of the same size in a row complete separately', async () => {
    const { ws, of } = await connected();
    for (let i = 0; i < 4; i++) ws.deliver(upload(2, PNG));
    assert.deepEqual(of('image').map((e) => e.index), [1, 2, 1, 2]);
    assert.equal(of('uploadcomplete').length, 2);
  });

  test('a zero-byte file arrives as an empty untyped blob and still counts', async () => {
    const { ws, of } = await connected();
    ws.deliver('open-optikaUI:2::');
    ws.deliver(upload(2, JPEG));
    const [first] = of('image');
    assert.equal(first.size, 0);
    assert.equal(first.type, 'application/octet-stream');
    assert.equal(of('uploadcomplete').length, 1);
  });

  test('a count that changes mid-upload reports the cut upload and starts anew', async () => {
    const { ws, of } = await connected();
    ws.deliver(upload(3, JPEG));
    ws.deliver(upload(2, PNG));
    ws.deliver(upload(2, PNG));
    const [error] = of('error');
    assert.equal(error.error.code, 'protocol');
    assert.equal(error.error.received, 1);
    assert.equal(error.error.count, 3);
    assert.deepEqual(of('uploadcomplete').map((e) => e.count), [2]);
  });

  test('messages that are not uploads are reported and change nothing', async () => {
    const { bridge, ws, of } = await connected();
    ws.deliver(upload(2, JPEG));
    ws.deliver('hello');
    ws.deliver(new ArrayBuffer(3));
    ws.deliver('open-optikaUI:2:QU-D:');
    assert.deepEqual(of('error').map((e) => e.error.code), ['protocol', 'protocol', 'protocol']);
    // The damaged message still is the second of two.
    assert.equal(of('uploadcomplete').length, 1);
    assert.equal(bridge.connected, true);
  });

  test('a close in mid-upload is an unexpected close naming what arrived', async () => {
    const { bridge, ws, of } = await connected();
    ws.deliver(upload(3, JPEG));
    ws.drop();
    const [error] = of('error');
    assert.equal(error.error.code, 'closed');
    assert.match(error.error.message, /1 of 3/);
    assert.equal(of('close')[0].expected, false);
    assert.equal(bridge.connected, false);
    assert.equal(bridge.uploadProgress, null);
  });

  test('stop sends the command and the close that follows is expected', async () => {
    const { bridge, ws, of } = await connected();
    await bridge.stop();
    assert.deepEqual(ws.sent, ['open-optikaUI', 'stop-server']);
    ws.drop();
    assert.equal(of('error').length, 0);
    assert.deepEqual(
      of('close').map(({ expected, stopped }) => ({ expected, stopped })),
      [{ expected: true, stopped: true }],
    );
  });

  test('disconnect closes normally and a later open connects again', async () => {
    const { bridge, ws, of } = await connected();
    bridge.disconnect();
    await new Promise((r) => setTimeout(r, 0));
    assert.equal(ws.closedByPage, 1000);
    assert.deepEqual(of('close').map((e) => [e.expected, e.stopped]), [[true, false]]);
    const reopening = bridge.openCaptureWindow();
    const second = FakeSocket.last();
    assert.notEqual(second, ws);
    second.accept();
    await reopening;
    assert.deepEqual(second.sent, ['open-optikaUI']);
    second.drop();
    assert.equal(of('error').at(-1).error.code, 'closed');
  });

  test('concurrent connects share one socket', async () => {
    const bridge = new OptikaBridge('ws://127.0.0.1:1234', { WebSocket: FakeSocket, probe: async () => false });
    const before = FakeSocket.instances.length;
    const a = bridge.connect();
    const b = bridge.connect();
    FakeSocket.last().accept();
    await Promise.all([a, b]);
    assert.equal(FakeSocket.instances.length, before + 1);
  });

  describe('connection failures', () => {
    const cases = [
      ['nothing listens', 'ws://127.0.0.1:1234', false, 'not-running', /No bridge answers at ws:\/\/127\.0\.0\.1:1234/],
      ['wss and nothing answers', 'wss://localhost:1235', false, 'not-running', /trust the bridge's local CA/],
      ['the handshake is refused', 'ws://127.0.0.1:1234', true, 'refused', /refused this page/],
    ];
    for (const [name, url, answers, code, message] of cases) {
      test(name, async () => {
        const probed = [];
        const bridge = new OptikaBridge(url, {
          WebSocket: FakeSocket,
          probe: async (u) => (probed.push(u), answers),
        });
        const { events } = record(bridge);
        const opening = bridge.openCaptureWindow();
        FakeSocket.last().drop();
        await assert.rejects(opening, (e) => e instanceof OptikaError && e.code === code && message.test(e.message));
        assert.deepEqual(probed, [url]);
        assert.equal(bridge.connected, false);
        assert.deepEqual(events, [], 'connect failures are not events');
      });
    }

    test('the browser forbids the connection', async () => {
      FakeSocket.failConstruct = new Error('insecure WebSocket');
      try {
        const bridge = new OptikaBridge('ws://127.0.0.1:1234', { WebSocket: FakeSocket });
        await assert.rejects(bridge.connect(), { code: 'blocked' });
      } finally {
        FakeSocket.failConstruct = null;
      }
    });

    test('no answer in time', async () => {
      const bridge = new OptikaBridge('ws://127.0.0.1:1234', { WebSocket: FakeSocket, connectTimeout: 20 });
      const opening = bridge.connect();
      const ws = FakeSocket.last();
      await assert.rejects(opening, { code: 'timeout' });
      assert.notEqual(ws.closedByPage, null);
    });
  });
});
