// optika.js: a page's client for the Folium document-camera bridge (OptikaServer).
//
// The bridge is a local WebSocket server. The page sends "open-optikaUI" to show the
// capture window; when the user presses the upload button there, every image captured
// since then arrives as one text message "open-optikaUI:" N ":" Base64 ":" (N = number
// of files in that upload, the same in each of its messages). "stop-server" closes the
// capture window and ends the bridge. No file names, no index, no end marker: the Nth
// message of an upload completes it.
//
//   import { OptikaBridge } from './optika.js';
//   const bridge = new OptikaBridge('ws://127.0.0.1:1234');
//   bridge.addEventListener('image', (e) => show(e.detail.blob, e.detail.index, e.detail.count));
//   bridge.addEventListener('uploadcomplete', (e) => done(e.detail.images));
//   bridge.addEventListener('error', (e) => report(e.detail.error));
//   await bridge.openCaptureWindow(); // connects first; rejects with an OptikaError
//
// No dependencies; works in current browsers and in Node 18+.

export const DEFAULT_BRIDGE_URL = 'ws://127.0.0.1:1234';
export const OPEN_COMMAND = 'open-optikaUI';
export const STOP_COMMAND = 'stop-server';

const UPLOAD_PREFIX = OPEN_COMMAND + ':';

const TYPES = [
  { type: 'image/jpeg', ext: 'jpg', magic: [0xff, 0xd8, 0xff] },
  { type: 'image/png', ext: 'png', magic: [0x89, 0x50, 0x4e, 0x47] },
  { type: 'image/bmp', ext: 'bmp', magic: [0x42, 0x4d] },
  { type: 'image/tiff', ext: 'tif', magic: [0x49, 0x49, 0x2a, 0x00] },
  { type: 'image/tiff', ext: 'tif', magic: [0x4d, 0x4d, 0x00, 0x2a] },
];
const UNKNOWN_TYPE = 'application/octet-stream';

/** MIME type of an image file from its first bytes; application/octet-stream if unknown. */
export function detectImageType(bytes) {
  for (const { type, magic } of TYPES) {
    if (bytes.length >= magic.length && magic.every((b, i) => bytes[i] === b)) return type;
  }
  return UNKNOWN_TYPE;
}

/** File name extension for a type from detectImageType ("bin" when unknown). */
export function extensionForType(type) {
  const known = TYPES.find((t) => t.type === type);
  return known ? known.ext : 'bin';
}

/**
 * Splits an upload message into its file count and Base64 text.
 * Returns null for anything that is not an upload message.
 */
export function parseUploadMessage(text) {
  if (typeof text !== 'string' || !text.startsWith(UPLOAD_PREFIX)) return null;
  const sep = text.indexOf(':', UPLOAD_PREFIX.length);
  if (sep < 0 || sep === text.length - 1 || !text.endsWith(':')) return null;
  const digits = text.slice(UPLOAD_PREFIX.length, sep);
  if (!/^[1-9][0-9]{0,8}$/.test(digits)) return null;
  return { count: Number(digits), base64: text.slice(sep + 1, -1) };
}

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;
// A multiple of 4, so that every chunk but the last decodes on its own.
const CHUNK_CHARS = 1 << 18;

function checkBase64(text) {
  if (text.length % 4 !== 0 || !BASE64.test(text)) {
    throw new SyntaxError('not a padded standard Base64 text');
  }
}

/** Base64 to bytes in slices, so an 8 MP image never becomes one huge binary string. */
export function decodeBase64Chunked(text, chunkChars = CHUNK_CHARS) {
  checkBase64(text);
  if (chunkChars % 4 !== 0 || chunkChars <= 0) throw new RangeError('chunk size must be a positive multiple of 4');
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  const out = new Uint8Array((text.length / 4) * 3 - padding);
  let o = 0;
  for (let pos = 0; pos < text.length; pos += chunkChars) {
    const bin = atob(text.slice(pos, pos + chunkChars));
    for (let i = 0; i < bin.length; i++) out[o++] = bin.charCodeAt(i);
  }
  return out;
}

/** Base64 to bytes: the browser's own decoder where it has one, else in slices. */
export function decodeBase64(text) {
  if (typeof Uint8Array.fromBase64 === 'function') {
    checkBase64(text);
    return Uint8Array.fromBase64(text);
  }
  return decodeBase64Chunked(text);
}

/** Why talking to the bridge failed; `code` is one of OptikaError.CODES. */
export class OptikaError extends Error {
  static CODES = ['not-running', 'refused', 'closed', 'blocked', 'timeout', 'not-connected', 'protocol'];

  constructor(code, message, details = {}) {
    super(message);
    this.name = 'OptikaError';
    this.code = code;
    Object.assign(this, details);
  }
}

/**
 * Whether something answers plain HTTP at the bridge's address. A failed WebSocket
 * looks the same to a page whether nothing listens (connection refused) or the bridge
 * refused the handshake; the bridge answers a request that is not an upgrade with an
 * HTTP error, which tells the two apart.
 */
export async function probeBridge(url, timeoutMs = 3000) {
  let target;
  try {
    const u = new URL(url);
    u.protocol = u.protocol === 'wss:' ? 'https:' : 'http:';
    target = u.href;
  } catch {
    return false;
  }
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    await fetch(target, { mode: 'no-cors', cache: 'no-store', credentials: 'omit', signal: abort.signal });
    return true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

function pageOrigin() {
  return globalThis.location ? globalThis.location.origin : undefined;
}

/**
 * One page's connection to the bridge. Events (all CustomEvent, data in `detail`):
 *   connected                       the WebSocket is open
 *   uploadstart     {count}         the first message of an upload arrived
 *   image           {blob, type, size, index, count}   one file; index counts 1..count
 *   uploadcomplete  {count, images} the count-th file arrived
 *   error           {error}         an OptikaError after connecting ('closed', 'protocol')
 *   close           {expected, stopped, code, reason}
 * Connecting failures reject the promise of connect(), openCaptureWindow() or stop().
 */
export class OptikaBridge extends EventTarget {
  #url;
  #WebSocket;
  #probe;
  #connectTimeout;
  #ws = null;
  #connecting = null;
  #upload = null;
  #closeExpected = false;
  #stopSent = false;

  // The default leaves the user time to answer the bridge's site prompt (30 s).
  constructor(url = DEFAULT_BRIDGE_URL, { WebSocket = globalThis.WebSocket, probe = probeBridge, connectTimeout = 40000 } = {}) {
    super();
    this.#url = String(url);
    this.#WebSocket = WebSocket;
    this.#probe = probe;
    this.#connectTimeout = connectTimeout;
  }

  get url() {
    return this.#url;
  }

  get connected() {
    return this.#ws !== null;
  }

  /** {received, count} while an upload is arriving, else null. */
  get uploadProgress() {
    return this.#upload ? { received: this.#upload.images.length, count: this.#upload.count } : null;
  }

  /** Opens the WebSocket; resolves when open, rejects with an OptikaError. */
  connect() {
    if (this.#ws) return Promise.resolve();
    if (!this.#connecting) {
      this.#connecting = this.#open().finally(() => {
        this.#connecting = null;
      });
    }
    return this.#connecting;
  }

  /** Shows the capture window for a new series of captures. */
  async openCaptureWindow() {
    await this.connect();
    this.#ws.send(OPEN_COMMAND);
  }

  /** Closes the capture window, which ends the bridge program. */
  async stop() {
    await this.connect();
    this.#closeExpected = true;
    this.#stopSent = true;
    this.#ws.send(STOP_COMMAND);
  }

  /** Leaves the bridge, freeing its one client place for another page. */
  disconnect() {
    if (!this.#ws) return;
    this.#closeExpected = true;
    this.#ws.close(1000);
  }

  #open() {
    const url = this.#url;
    return new Promise((resolve, reject) => {
      let ws;
      try {
        ws = new this.#WebSocket(url);
      } catch (e) {
        reject(new OptikaError('blocked', `The browser did not allow a connection to ${url}: ${e.message}`, { url, cause: e }));
        return;
      }
      let settled = false;
      const timer = setTimeout(() => {
        if (settled) return;
        settled = true;
        ws.onopen = ws.onclose = ws.onerror = null;
        ws.close();
        reject(new OptikaError('timeout', `The bridge at ${url} did not answer within ${this.#connectTimeout / 1000} s.`, { url }));
      }, this.#connectTimeout);
      ws.onerror = () => {}; // a close event always follows and carries the outcome
      ws.onopen = () => {
        settled = true;
        clearTimeout(timer);
        this.#attach(ws);
        resolve();
        this.#emit('connected', {});
      };
      ws.onclose = async () => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        if (await this.#probe(url)) {
          const origin = pageOrigin();
          reject(
            new OptikaError(
              'refused',
              `The bridge at ${url} refused this page: another page is connected, or this page's origin` +
                (origin ? ` (${origin})` : '') +
                ' is not allowed.',
              { url, origin },
            ),
          );
        } else {
          const tls = url.startsWith('wss:') ? ' For wss, the browser must also trust the bridge\'s local CA (root.pem).' : '';
          reject(new OptikaError('not-running', `No bridge answers at ${url}. Is OptikaServer running?${tls}`, { url }));
        }
      };
    });
  }

  #attach(ws) {
    this.#ws = ws;
    this.#closeExpected = false;
    this.#stopSent = false;
    this.#upload = null;
    ws.binaryType = 'arraybuffer';
    ws.onmessage = (e) => this.#receive(e.data);
    ws.onclose = (e) => {
      this.#ws = null;
      const upload = this.#upload;
      this.#upload = null;
      const expected = this.#closeExpected;
      if (!expected) {
        const cut = upload ? `: the upload was cut short, ${upload.images.length} of ${upload.count} images received` : '';
        this.#fail('closed', `The connection to the bridge closed unexpectedly${cut}.`, {
          url: this.#url,
          received: upload ? upload.images.length : undefined,
          count: upload ? upload.count : undefined,
        });
      }
      this.#emit('close', { expected, stopped: this.#stopSent, code: e.code, reason: e.reason });
    };
  }

  #receive(data) {
    if (typeof data !== 'string') {
      this.#fail('protocol', 'The bridge sent a binary message; it only sends text.');
      return;
    }
    const message = parseUploadMessage(data);
    if (!message) {
      this.#fail('protocol', `Not an upload message: "${data.slice(0, 40)}"`);
      return;
    }
    if (this.#upload && this.#upload.count !== message.count) {
      const { images, count } = this.#upload;
      this.#upload = null;
      this.#fail('protocol', `An upload of ${count} images ended after ${images.length}.`, { received: images.length, count });
    }
    if (!this.#upload) {
      this.#upload = { count: message.count, images: [] };
      this.#emit('uploadstart', { count: message.count });
    }
    const upload = this.#upload;
    let bytes;
    try {
      bytes = decodeBase64(message.base64);
    } catch (e) {
      this.#fail('protocol', `Image ${upload.images.length + 1} of ${upload.count} is not valid Base64.`, { cause: e });
      bytes = new Uint8Array(0);
    }
    const type = detectImageType(bytes);
    const image = {
      blob: new Blob([bytes], { type }),
      type,
      size: bytes.length,
      index: upload.images.length + 1,
      count: upload.count,
    };
    upload.images.push(image);
    this.#emit('image', image);
    if (upload.images.length === upload.count) {
      this.#upload = null;
      this.#emit('uploadcomplete', { count: upload.count, images: upload.images });
    }
  }

  #fail(code, message, details) {
    this.#emit('error', { error: new OptikaError(code, message, details) });
  }

  #emit(name, detail) {
    this.dispatchEvent(new CustomEvent(name, { detail }));
  }
}

// ---------------------------------------------------------------------------------
// folium.v1: the JSON protocol (web/README.md). Requests with replies, events, and
// files as a reply naming them followed by one binary message.
//
//   import { FoliumCamera } from './optika.js';
//   const cam = new FoliumCamera();
//   const hello = await cam.connect();
//   cam.on('captured', ({ capture }) => addThumbnail(capture));
//   await cam.openWindow();
//   const { blob, name } = await cam.capture();
//   const pdf = await cam.pdf({ ocr: true, onProgress: (p) => bar(p.fraction) });

export const SUBPROTOCOL = 'folium.v1';

/** Error codes: the bridge's (100 and up, web/README.md) and this module's own (below 100). */
export const FoliumErrors = Object.freeze({
  NOT_RUNNING: 1, // nothing answers at the address
  REFUSED: 2, // the bridge turned this page away (another page is connected, the site is not allowed)
  BLOCKED: 3, // the browser would not open the connection
  TIMEOUT: 4, // no answer within connectTimeout
  CLOSED: 5, // the connection ended before the reply
  UNSUPPORTED: 6, // the bridge does not speak folium.v1 (an older one)
  PROTOCOL: 7, // the bridge sent something this module does not understand
  NOT_CONNECTED: 8, // a request before connect()
  PARSE_ERROR: 100,
  BAD_REQUEST: 101,
  UNKNOWN_COMMAND: 102,
  BAD_ARGUMENT: 103,
  BUSY: 104,
  NOT_ALLOWED: 200,
  WINDOW_HIDDEN: 201,
  NO_CAMERA: 300,
  NO_SUCH_CAMERA: 301,
  UNSUPPORTED_RESOLUTION: 302,
  CAMERA_BUSY: 303,
  CAPTURE_FAILED: 304,
  NO_SUCH_CAPTURE: 400,
  FILE_MISSING: 401,
  TRASH_FAILED: 402,
  EMPTY_SERIES: 403,
  PDF_FAILED: 500,
  CANCELLED: 501,
});

const OWN_REASONS = {
  1: 'not_running',
  2: 'refused',
  3: 'blocked',
  4: 'timeout',
  5: 'closed',
  6: 'unsupported',
  7: 'protocol',
  8: 'not_connected',
};

/** A failed request or connection: `code` from FoliumErrors, `reason` its name ("window_hidden"). */
export class FoliumError extends Error {
  constructor(code, reason, message, details = {}) {
    super(message);
    this.name = 'FoliumError';
    this.code = code;
    this.reason = reason;
    Object.assign(this, details);
  }
}

function ownError(code, message, details) {
  return new FoliumError(code, OWN_REASONS[code], message, details);
}

const CAMERA_EVENTS = ['captured', 'removed', 'moved', 'camera', 'progress', 'window'];

/**
 * A page's folium.v1 connection to the bridge. Every method returns a promise of the
 * reply's fields and rejects with a FoliumError. Events, as CustomEvents (`detail` is
 * the event's fields) or through on(): captured, removed, moved, camera, progress,
 * window, and close ({expected, code, reason}) when the connection ends.
 */
export class FoliumCamera extends EventTarget {
  #url;
  #WebSocket;
  #probe;
  #connectTimeout;
  #ws = null;
  #connecting = null;
  #nextId = 1;
  #pending = new Map(); // id -> {resolve, reject, onProgress}
  #awaitingBytes = null; // a reply whose file is the next binary message
  #closeExpected = false;
  #info = null;

  constructor(url = DEFAULT_BRIDGE_URL, { WebSocket = globalThis.WebSocket, probe = probeBridge, connectTimeout = 40000 } = {}) {
    super();
    this.#url = String(url);
    this.#WebSocket = WebSocket;
    this.#probe = probe;
    this.#connectTimeout = connectTimeout;
  }

  get url() {
    return this.#url;
  }

  get connected() {
    return this.#ws !== null;
  }

  /** The bridge's hello reply once connected, else null. */
  get info() {
    return this.#info;
  }

  /** Connects and says hello; resolves with the hello reply. */
  connect() {
    if (this.#ws && this.#info) return Promise.resolve(this.#info);
    if (!this.#connecting) {
      this.#connecting = this.#open()
        .then(() => this.hello())
        .then((info) => {
          this.#info = info;
          return info;
        })
        .finally(() => {
          this.#connecting = null;
        });
    }
    return this.#connecting;
  }

  /** Leaves the bridge; requests still unanswered reject with CLOSED. */
  close() {
    if (!this.#ws) return;
    this.#closeExpected = true;
    this.#ws.close(1000);
  }

  /** Calls `fn(detail)` for each event `name`; returns a function that stops it. */
  on(name, fn) {
    const listener = (e) => fn(e.detail);
    this.addEventListener(name, listener);
    return () => this.removeEventListener(name, listener);
  }

  hello() {
    return this.request('hello');
  }

  async devices() {
    return this.request('devices');
  }

  async settings() {
    return (await this.request('settings.get')).settings;
  }

  async setSettings(settings) {
    return (await this.request('settings.set', settings)).settings;
  }

  async openWindow() {
    return (await this.request('window.open')).window;
  }

  async closeWindow() {
    return (await this.request('window.close')).window;
  }

  /** One still, as the scan button takes it: {capture, captures, blob, name, type, size} (no blob for transfer "none"; captures: two for an open book in book mode). */
  async capture({ transfer } = {}) {
    return this.#withFile(await this.request('capture', transfer ? { transfer } : {}));
  }

  async list() {
    return (await this.request('series.list')).captures;
  }

  /** One capture's file: {capture, blob, name, type, size}. */
  async get(capture, { transfer } = {}) {
    return this.#withFile(await this.request('series.get', transfer ? { capture, transfer } : { capture }));
  }

  /** Moves the captures' files to the trash; resolves with the ids removed. */
  async delete(captures) {
    return (await this.request('series.delete', { captures: [].concat(captures) })).removed;
  }

  /** Puts a capture at index `to`; resolves with every id in the new order. */
  async move(capture, to) {
    return (await this.request('series.move', { capture, to })).order;
  }

  /** Empties the series (the files stay); resolves with the ids removed. */
  async clear() {
    return (await this.request('series.clear')).removed;
  }

  /**
   * The series, or `captures`, as one PDF: {blob, name, type, size, pdf}. `onProgress`
   * gets the progress events; an aborted `signal` cancels (CANCELLED).
   */
  async pdf({ captures, ocr, color, skipBlank, transfer, onProgress, signal } = {}) {
    const fields = {};
    if (captures !== undefined) fields.captures = [].concat(captures);
    if (ocr !== undefined) fields.ocr = ocr;
    if (color !== undefined) fields.color = color;
    if (skipBlank !== undefined) fields.skipBlank = skipBlank;
    if (transfer !== undefined) fields.transfer = transfer;
    return this.#withFile(await this.request('series.pdf', fields, { onProgress, signal }));
  }

  /** Any command by name; resolves with the reply's fields. */
  request(cmd, fields = {}, { onProgress, signal } = {}) {
    if (!this.#ws) {
      return Promise.reject(ownError(FoliumErrors.NOT_CONNECTED, 'Not connected: call connect() first.'));
    }
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      const entry = { resolve, reject, onProgress };
      this.#pending.set(id, entry);
      if (signal) {
        const abort = () => {
          if (this.#pending.has(id) && this.#ws) this.#send({ id: this.#nextId++, cmd: 'cancel', request: id });
        };
        if (signal.aborted) queueMicrotask(abort);
        else signal.addEventListener('abort', abort, { once: true });
      }
      this.#send({ ...fields, id, cmd });
    });
  }

  #send(message) {
    this.#ws.send(JSON.stringify(message));
  }

  #withFile(reply) {
    const out = { ...reply };
    if (reply.data) {
      Object.assign(out, { name: reply.data.name, type: reply.data.type, size: reply.data.size });
    }
    return out;
  }

  #open() {
    const url = this.#url;
    return new Promise((resolve, reject) => {
      let ws;
      try {
        ws = new this.#WebSocket(url, SUBPROTOCOL);
      } catch (e) {
        reject(ownError(FoliumErrors.BLOCKED, `The browser did not allow a connection to ${url}: ${e.message}`, { url, cause: e }));
        return;
      }
      let settled = false;
      const timer = setTimeout(() => {
        if (settled) return;
        settled = true;
        ws.onopen = ws.onclose = ws.onerror = null;
        ws.close();
        reject(ownError(FoliumErrors.TIMEOUT, `The bridge at ${url} did not answer within ${this.#connectTimeout / 1000} s.`, { url }));
      }, this.#connectTimeout);
      ws.onerror = () => {}; // a close event always follows and carries the outcome
      ws.onopen = () => {
        settled = true;
        clearTimeout(timer);
        if (ws.protocol !== SUBPROTOCOL) {
          ws.onclose = null;
          ws.close(1000);
          reject(ownError(FoliumErrors.UNSUPPORTED, `The bridge at ${url} does not speak ${SUBPROTOCOL}; update OptikaServer.`, { url }));
          return;
        }
        this.#attach(ws);
        resolve();
      };
      ws.onclose = async () => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        if (await this.#probe(url)) {
          const origin = pageOrigin();
          reject(
            ownError(
              FoliumErrors.REFUSED,
              `The bridge at ${url} refused this page: another page is connected, or this page's origin` +
                (origin ? ` (${origin})` : '') +
                ' is not allowed.',
              { url, origin },
            ),
          );
        } else {
          const tls = url.startsWith('wss:') ? " For wss, the browser must also trust the bridge's local CA (root.pem)." : '';
          reject(ownError(FoliumErrors.NOT_RUNNING, `No bridge answers at ${url}. Is OptikaServer running?${tls}`, { url }));
        }
      };
    });
  }

  #attach(ws) {
    this.#ws = ws;
    this.#closeExpected = false;
    ws.binaryType = 'blob';
    ws.onmessage = (e) => this.#receive(e.data);
    ws.onclose = (e) => {
      this.#ws = null;
      this.#info = null;
      this.#awaitingBytes = null;
      const expected = this.#closeExpected;
      const pending = [...this.#pending.values()];
      this.#pending.clear();
      for (const { reject } of pending) {
        reject(ownError(FoliumErrors.CLOSED, 'The connection to the bridge closed before the reply.', { closeCode: e.code }));
      }
      this.#emit('close', { expected, code: e.code, reason: e.reason });
    };
  }

  #receive(data) {
    if (typeof data !== 'string') {
      const waiting = this.#awaitingBytes;
      this.#awaitingBytes = null;
      if (!waiting) return this.#protocolError('The bridge sent a binary message that no reply announced.');
      const blob = data instanceof Blob ? data.slice(0, data.size, waiting.reply.data.type) : new Blob([data], { type: waiting.reply.data.type });
      if (blob.size !== waiting.reply.data.size) {
        return waiting.reject(ownError(FoliumErrors.PROTOCOL, `The file has ${blob.size} bytes, not the ${waiting.reply.data.size} announced.`));
      }
      return waiting.resolve({ ...waiting.reply, blob });
    }
    let message;
    try {
      message = JSON.parse(data);
    } catch {
      return this.#protocolError(`Not JSON: "${data.slice(0, 40)}"`);
    }
    if (typeof message.event === 'string') {
      if (message.event === 'progress') this.#pending.get(message.request)?.onProgress?.(message);
      if (CAMERA_EVENTS.includes(message.event)) {
        const { event, ...detail } = message;
        this.#emit(event, detail);
      }
      return;
    }
    const entry = this.#pending.get(message.id);
    if (!entry) return this.#protocolError(`A reply to no request (id ${message.id}).`);
    this.#pending.delete(message.id);
    if (!message.ok) {
      const { code, name, message: text } = message.error ?? {};
      return entry.reject(new FoliumError(code, name, text, { id: message.id }));
    }
    const { id, ok, ...reply } = message;
    if (reply.data?.encoding === 'binary') {
      this.#awaitingBytes = { reply, resolve: entry.resolve, reject: entry.reject };
      return;
    }
    if (reply.data?.encoding === 'base64') {
      let bytes;
      try {
        bytes = decodeBase64(reply.data.base64);
      } catch (e) {
        return entry.reject(ownError(FoliumErrors.PROTOCOL, 'The file is not valid Base64.', { cause: e }));
      }
      const { base64, ...data } = reply.data;
      return entry.resolve({ ...reply, data, blob: new Blob([bytes], { type: data.type }) });
    }
    entry.resolve(reply);
  }

  #protocolError(text) {
    this.#emit('error', { error: ownError(FoliumErrors.PROTOCOL, text) });
  }

  #emit(name, detail) {
    this.dispatchEvent(new CustomEvent(name, { detail }));
  }
}
