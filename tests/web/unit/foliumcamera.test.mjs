// Unit tests of FoliumCamera (web/optika.js, folium.v1) against a scripted bridge:
// requests and replies matched by id, files as a header and a binary message or as
// Base64, events, errors as FoliumErrors, progress and cancel, the end of a connection.
import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';

import { FoliumCamera, FoliumError, FoliumErrors, SUBPROTOCOL } from '../../../web/optika.js';

// A WebSocket whose far end the test plays: it answers as the bridge would.
class Bridge {
  static last = null;
  constructor(url, protocol) {
    this.url = url;
    this.protocolAsked = protocol;
    this.protocol = '';
    this.sent = [];
    this.closedByPage = null;
    Bridge.last = this;
  }
  send(text) {
    this.sent.push(JSON.parse(text));
    this.onRequest?.(this.sent.at(-1));
  }
  close(code) {
    this.closedByPage = code ?? 1005;
    queueMicrotask(() => this.onclose?.({ code: this.closedByPage, reason: '' }));
  }
  accept(protocol = SUBPROTOCOL) {
    this.protocol = protocol;
    this.onopen?.({});
  }
  deliver(message) {
    this.onmessage?.({ data: typeof message === 'string' || message instanceof Blob || message instanceof ArrayBuffer ? message : JSON.stringify(message) });
  }
  drop(code = 1006) {
    this.onclose?.({ code, reason: '' });
  }
}

const HELLO = { protocol: 'folium.v1', versions: ['folium.v1'], program: 'OptikaServer', version: '1.0.0', capabilities: ['binary'], commands: [], consent: 'granted', window: { shown: false } };
const JPEG = Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 0xff, 0xd9]);

async function connected() {
  const cam = new FoliumCamera('ws://127.0.0.1:1234', { WebSocket: Bridge, probe: async () => true });
  const done = cam.connect();
  const bridge = Bridge.last;
  bridge.onRequest = (r) => r.cmd === 'hello' && queueMicrotask(() => bridge.deliver({ id: r.id, ok: true, ...HELLO }));
  bridge.accept();
  assert.deepEqual(await done, HELLO);
  bridge.onRequest = null;
  return { cam, bridge };
}

const tick = () => new Promise((r) => setImmediate(r));

describe('FoliumCamera', () => {
  beforeEach(() => {
    Bridge.last = null;
  });

  test('asks for folium.v1 and says hello first', async () => {
    const { cam, bridge } = await connected();
    assert.equal(bridge.protocolAsked, 'folium.v1');
    assert.deepEqual(bridge.sent, [{ id: 1, cmd: 'hello' }]);
    assert.deepEqual(cam.info, HELLO);
  });

  test('an older bridge, which names no subprotocol, is UNSUPPORTED', async () => {
    const cam = new FoliumCamera('ws://127.0.0.1:1234', { WebSocket: Bridge, probe: async () => true });
    const done = cam.connect();
    Bridge.last.accept('');
    await assert.rejects(done, (e) => e instanceof FoliumError && e.code === FoliumErrors.UNSUPPORTED && e.reason === 'unsupported');
    assert.equal(Bridge.last.closedByPage, 1000);
  });

  test('refused and not running are told apart by the probe', async () => {
    for (const [answers, code] of [[true, FoliumErrors.REFUSED], [false, FoliumErrors.NOT_RUNNING]]) {
      const cam = new FoliumCamera('ws://127.0.0.1:1234', { WebSocket: Bridge, probe: async () => answers });
      const done = cam.connect();
      Bridge.last.drop();
      await assert.rejects(done, (e) => e.code === code);
    }
  });

  test('replies are matched by id, whatever their order', async () => {
    const { cam, bridge } = await connected();
    const devices = cam.devices();
    const settings = cam.settings();
    const [d, s] = bridge.sent.slice(1);
    assert.deepEqual([d.cmd, s.cmd], ['devices', 'settings.get']);
    bridge.deliver({ id: s.id, ok: true, settings: { type: 'png' } });
    bridge.deliver({ id: d.id, ok: true, devices: [], streaming: null });
    assert.deepEqual(await settings, { type: 'png' });
    assert.deepEqual(await devices, { devices: [], streaming: null });
  });

  test('errors reject with the code, name and message', async () => {
    const { cam, bridge } = await connected();
    const capture = cam.capture();
    bridge.deliver({ id: bridge.sent.at(-1).id, ok: false, error: { code: 201, name: 'window_hidden', message: 'the capture window is not shown' } });
    await assert.rejects(capture, (e) => e.code === FoliumErrors.WINDOW_HIDDEN && e.reason === 'window_hidden' && e.message === 'the capture window is not shown');
  });

  test('a capture: its reply names the file, the next binary message is it', async () => {
    const { cam, bridge } = await connected();
    const captured = [];
    cam.on('captured', (e) => captured.push(e.capture.id));
    const capture = cam.capture();
    const { id } = bridge.sent.at(-1);
    const info = { id: 7, index: 0, name: 'image_007.jpg', type: 'image/jpeg', size: JPEG.length, width: 2, height: 1 };
    bridge.deliver({ event: 'captured', capture: info });
    bridge.deliver({ id, ok: true, capture: info, data: { type: 'image/jpeg', name: 'image_007.jpg', size: JPEG.length, encoding: 'binary' } });
    bridge.deliver(new Blob([JPEG]));
    const got = await capture;
    assert.deepEqual(captured, [7]);
    assert.equal(got.name, 'image_007.jpg');
    assert.equal(got.type, 'image/jpeg');
    assert.equal(got.blob.type, 'image/jpeg');
    assert.deepEqual(new Uint8Array(await got.blob.arrayBuffer()), JPEG);
    assert.deepEqual(got.capture, info);
  });

  test('Base64 when asked, byte for byte', async () => {
    const { cam, bridge } = await connected();
    const get = cam.get(7, { transfer: 'base64' });
    const request = bridge.sent.at(-1);
    assert.deepEqual(request, { id: request.id, cmd: 'series.get', capture: 7, transfer: 'base64' });
    bridge.deliver({ id: request.id, ok: true, capture: { id: 7 }, data: { type: 'image/jpeg', name: 'a.jpg', size: JPEG.length, encoding: 'base64', base64: Buffer.from(JPEG).toString('base64') } });
    const got = await get;
    assert.deepEqual(new Uint8Array(await got.blob.arrayBuffer()), JPEG);
    assert.equal(got.data.base64, undefined);
  });

  test('a file shorter than announced is a PROTOCOL error', async () => {
    const { cam, bridge } = await connected();
    const get = cam.get(1);
    bridge.deliver({ id: bridge.sent.at(-1).id, ok: true, capture: { id: 1 }, data: { type: 'image/jpeg', name: 'a.jpg', size: 99, encoding: 'binary' } });
    bridge.deliver(JPEG.buffer.slice(0));
    await assert.rejects(get, (e) => e.code === FoliumErrors.PROTOCOL);
  });

  test('series commands send their fields', async () => {
    const { cam, bridge } = await connected();
    const calls = [cam.delete(3), cam.delete([4, 5]), cam.move(4, 0), cam.clear(), cam.list(), cam.setSettings({ rotation: 90 })];
    assert.deepEqual(
      bridge.sent.slice(1).map(({ id, ...r }) => r),
      [
        { cmd: 'series.delete', captures: [3] },
        { cmd: 'series.delete', captures: [4, 5] },
        { cmd: 'series.move', capture: 4, to: 0 },
        { cmd: 'series.clear' },
        { cmd: 'series.list' },
        { cmd: 'settings.set', rotation: 90 },
      ],
    );
    const replies = [{ removed: [3] }, { removed: [4, 5] }, { order: [4, 1] }, { removed: [1] }, { captures: [] }, { settings: { rotation: 90 } }];
    bridge.sent.slice(1).forEach((r, i) => bridge.deliver({ id: r.id, ok: true, ...replies[i] }));
    assert.deepEqual(await Promise.all(calls), [[3], [4, 5], [4, 1], [1], [], { rotation: 90 }]);
  });

  test('a PDF reports progress and an abort cancels it', async () => {
    const { cam, bridge } = await connected();
    const abort = new AbortController();
    const seen = [];
    const pdf = cam.pdf({ ocr: true, onProgress: (p) => seen.push(p.fraction), signal: abort.signal });
    const request = bridge.sent.at(-1);
    assert.deepEqual(request, { id: request.id, cmd: 'series.pdf', ocr: true });
    bridge.deliver({ event: 'progress', request: request.id, stage: 'recognise', done: 1, total: 2, fraction: 0.4 });
    bridge.deliver({ event: 'progress', request: 999, stage: 'recognise', done: 1, total: 2, fraction: 0.9 });
    abort.abort();
    const cancel = bridge.sent.at(-1);
    assert.deepEqual(cancel, { id: cancel.id, cmd: 'cancel', request: request.id });
    bridge.deliver({ id: cancel.id, ok: true, cancelled: true });
    bridge.deliver({ id: request.id, ok: false, error: { code: 501, name: 'cancelled', message: 'cancelled' } });
    await assert.rejects(pdf, (e) => e.code === FoliumErrors.CANCELLED);
    assert.deepEqual(seen, [0.4]);
  });

  test('a connection that ends rejects what is unanswered and is told', async () => {
    const { cam, bridge } = await connected();
    let closed = null;
    cam.on('close', (e) => (closed = e));
    const list = cam.list();
    bridge.drop(1006);
    await assert.rejects(list, (e) => e.code === FoliumErrors.CLOSED);
    assert.deepEqual(closed, { expected: false, code: 1006, reason: '' });
    await assert.rejects(cam.list(), (e) => e.code === FoliumErrors.NOT_CONNECTED);
  });

  test('events arrive as CustomEvents and through on()', async () => {
    const { cam, bridge } = await connected();
    const seen = [];
    cam.addEventListener('moved', (e) => seen.push(['moved', e.detail]));
    const stop = cam.on('window', (d) => seen.push(['window', d]));
    bridge.deliver({ event: 'moved', capture: 2, from: 1, to: 0 });
    bridge.deliver({ event: 'window', state: 'shown', by: 'page' });
    stop();
    bridge.deliver({ event: 'window', state: 'hidden', by: 'user' });
    await tick();
    assert.deepEqual(seen, [
      ['moved', { capture: 2, from: 1, to: 0 }],
      ['window', { state: 'shown', by: 'page' }],
    ]);
  });
});
