// Types of optika.js: the present protocol (OptikaBridge) and folium.v1 (FoliumCamera).
// web/README.md describes both; web/folium.v1.schema.json is folium.v1's JSON Schema.

export declare const DEFAULT_BRIDGE_URL: string;
export declare const OPEN_COMMAND: 'open-optikaUI';
export declare const STOP_COMMAND: 'stop-server';
export declare const SUBPROTOCOL: 'folium.v1';

export type ImageType = 'image/jpeg' | 'image/png' | 'image/bmp' | 'image/tiff' | 'application/octet-stream';
export declare function detectImageType(bytes: Uint8Array): ImageType;
export declare function extensionForType(type: string): string;
export declare function parseUploadMessage(text: string): { count: number; base64: string } | null;
export declare function decodeBase64(text: string): Uint8Array;
export declare function decodeBase64Chunked(text: string, chunkChars?: number): Uint8Array;
export declare function probeBridge(url: string, timeoutMs?: number): Promise<boolean>;

export interface ConnectOptions {
  /** ms; keep it above the bridge's 30 s site prompt. Default 40000. */
  connectTimeout?: number;
  /** For tests: a WebSocket class and the plain-HTTP probe. */
  WebSocket?: typeof WebSocket;
  probe?: (url: string) => Promise<boolean>;
}

// --- the present protocol -----------------------------------------------------------

export type OptikaErrorCode = 'not-running' | 'refused' | 'closed' | 'blocked' | 'timeout' | 'not-connected' | 'protocol';

export declare class OptikaError extends Error {
  static CODES: OptikaErrorCode[];
  constructor(code: OptikaErrorCode, message: string, details?: object);
  readonly code: OptikaErrorCode;
}

export interface UploadedImage {
  blob: Blob;
  type: ImageType;
  size: number;
  index: number;
  count: number;
}

export interface OptikaBridgeEvents {
  connected: {};
  uploadstart: { count: number };
  image: UploadedImage;
  uploadcomplete: { count: number; images: UploadedImage[] };
  error: { error: OptikaError };
  close: { expected: boolean; stopped: boolean; code: number; reason: string };
}

export declare class OptikaBridge extends EventTarget {
  constructor(url?: string, options?: ConnectOptions);
  readonly url: string;
  readonly connected: boolean;
  readonly uploadProgress: { received: number; count: number } | null;
  connect(): Promise<void>;
  openCaptureWindow(): Promise<void>;
  stop(): Promise<void>;
  disconnect(): void;
  addEventListener<K extends keyof OptikaBridgeEvents>(
    type: K,
    listener: (event: CustomEvent<OptikaBridgeEvents[K]>) => void,
    options?: boolean | AddEventListenerOptions,
  ): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null, options?: boolean | AddEventListenerOptions): void;
}

// --- folium.v1 ----------------------------------------------------------------------

export declare const FoliumErrors: {
  readonly NOT_RUNNING: 1;
  readonly REFUSED: 2;
  readonly BLOCKED: 3;
  readonly TIMEOUT: 4;
  readonly CLOSED: 5;
  readonly UNSUPPORTED: 6;
  readonly PROTOCOL: 7;
  readonly NOT_CONNECTED: 8;
  readonly PARSE_ERROR: 100;
  readonly BAD_REQUEST: 101;
  readonly UNKNOWN_COMMAND: 102;
  readonly BAD_ARGUMENT: 103;
  readonly BUSY: 104;
  readonly NOT_ALLOWED: 200;
  readonly WINDOW_HIDDEN: 201;
  readonly NO_CAMERA: 300;
  readonly NO_SUCH_CAMERA: 301;
  readonly UNSUPPORTED_RESOLUTION: 302;
  readonly CAMERA_BUSY: 303;
  readonly CAPTURE_FAILED: 304;
  readonly NO_SUCH_CAPTURE: 400;
  readonly FILE_MISSING: 401;
  readonly TRASH_FAILED: 402;
  readonly EMPTY_SERIES: 403;
  readonly PDF_FAILED: 500;
  readonly CANCELLED: 501;
};
export type FoliumErrorCode = (typeof FoliumErrors)[keyof typeof FoliumErrors];

export declare class FoliumError extends Error {
  constructor(code: FoliumErrorCode, reason: string, message: string, details?: object);
  /** A number of FoliumErrors. */
  readonly code: FoliumErrorCode;
  /** Its name: "window_hidden", "not_running", ... */
  readonly reason: string;
}

export interface Size {
  width: number;
  height: number;
}

export interface Device {
  index: number;
  name: string;
  access: 'ok' | 'denied';
  formats: string[];
  /** The largest first. */
  resolutions: Size[];
  streaming: boolean;
}

export interface Devices {
  devices: Device[];
  streaming: { camera: number; width: number; height: number } | null;
}

export type ColorMode = 'color' | 'gray' | 'bw';
export type FileType = 'jpg' | 'bmp' | 'tif' | 'png';

export interface Watermark {
  enabled: boolean;
  /** At most 200 characters. */
  text: string;
  /** 8 to 200 pixels. */
  size: number;
  /** "#rrggbb" */
  color: string;
}

export interface Settings {
  camera: number | null;
  resolution: Size | null;
  type: FileType;
  autoCrop: boolean;
  rotation: 0 | 90 | 180 | 270;
  enhance: boolean;
  color: ColorMode;
  watermark: Watermark;
  autoCapture: boolean;
  /** Only where hello's capabilities have "book". */
  bookMode?: boolean;
}

export interface SettingsChange {
  camera?: number;
  resolution?: Size;
  type?: FileType;
  autoCrop?: boolean;
  rotation?: 0 | 90 | 180 | 270;
  enhance?: boolean;
  color?: ColorMode;
  watermark?: Partial<Watermark>;
  autoCapture?: boolean;
  bookMode?: boolean;
}

export type Capability = 'binary' | 'base64' | 'settings' | 'series' | 'pdf' | 'ocr' | 'autoCapture' | 'book';

export interface Hello {
  protocol: 'folium.v1';
  versions: string[];
  program: string;
  version: string;
  capabilities: Capability[];
  commands: string[];
  consent: 'granted' | 'ask' | 'refused';
  window: { shown: boolean };
  maxMessageBytes?: number;
}

export interface Capture {
  /** Names this capture while the bridge runs; never reused. */
  id: number;
  /** Its place in the series now, 0 the first. */
  index: number;
  name: string;
  type: string;
  size: number;
  width: number;
  height: number;
}

export interface FileData {
  type: string;
  name: string;
  size: number;
  encoding: 'binary' | 'base64';
}

/** A reply that carried a file: the file as a Blob, with its name, type and size. */
export interface WithFile {
  data?: FileData;
  blob?: Blob;
  name?: string;
  type?: string;
  size?: number;
}

export interface CaptureFile extends WithFile {
  capture: Capture;
}

/** A still: `capture` (with the file) and every capture it gave; two for an open book in book mode. */
export interface Still extends CaptureFile {
  captures: Capture[];
}

export interface PdfInfo {
  pages: number;
  name: string;
  size: number;
  textLayer: boolean;
  missingLanguages: string[];
  blankPages: number[];
  skipped: number[];
}

export interface PdfFile extends WithFile {
  pdf: PdfInfo;
  blob: Blob;
  name: string;
  type: string;
  size: number;
}

export interface Progress {
  request: number;
  stage: 'recognise' | 'write';
  done: number;
  total: number;
  /** 0 to 1, only ever growing. */
  fraction: number;
}

export interface PdfOptions {
  /** Ids, in page order; the whole series when left out. */
  captures?: number | number[];
  ocr?: boolean;
  color?: ColorMode;
  skipBlank?: boolean;
  transfer?: 'binary' | 'base64';
  onProgress?: (progress: Progress) => void;
  /** Aborting cancels the export: the promise rejects with CANCELLED. */
  signal?: AbortSignal;
}

export interface FoliumCameraEvents {
  captured: { capture: Capture };
  removed: { captures: number[]; trashed: boolean };
  moved: { capture: number; from: number; to: number };
  camera: { state: 'disconnected' | 'back' | 'busy'; camera: number; name?: string };
  progress: Progress;
  window: { state: 'shown' | 'hidden'; by: 'page' | 'user' | 'upload' };
  close: { expected: boolean; code: number; reason: string };
  error: { error: FoliumError };
}

export declare class FoliumCamera extends EventTarget {
  constructor(url?: string, options?: ConnectOptions);
  readonly url: string;
  readonly connected: boolean;
  readonly info: Hello | null;
  connect(): Promise<Hello>;
  close(): void;
  on<K extends keyof FoliumCameraEvents>(name: K, fn: (detail: FoliumCameraEvents[K]) => void): () => void;
  addEventListener<K extends keyof FoliumCameraEvents>(
    type: K,
    listener: (event: CustomEvent<FoliumCameraEvents[K]>) => void,
    options?: boolean | AddEventListenerOptions,
  ): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null, options?: boolean | AddEventListenerOptions): void;

  hello(): Promise<Hello>;
  devices(): Promise<Devices>;
  settings(): Promise<Settings>;
  setSettings(change: SettingsChange): Promise<Settings>;
  openWindow(): Promise<{ shown: boolean }>;
  closeWindow(): Promise<{ shown: boolean }>;
  capture(options?: { transfer?: 'binary' | 'base64' | 'none' }): Promise<Still>;
  list(): Promise<Capture[]>;
  get(capture: number, options?: { transfer?: 'binary' | 'base64' }): Promise<CaptureFile & { blob: Blob; name: string; type: string; size: number }>;
  delete(captures: number | number[]): Promise<number[]>;
  move(capture: number, to: number): Promise<number[]>;
  clear(): Promise<number[]>;
  pdf(options?: PdfOptions): Promise<PdfFile>;
  request(cmd: string, fields?: object, options?: { onProgress?: (progress: Progress) => void; signal?: AbortSignal }): Promise<Record<string, unknown>>;
}
