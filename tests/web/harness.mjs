// Shared pieces of the browser tests: the static server for web/, the mock bridge,
// Debian's chromium through playwright-core, and the page's observable state.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const HERE = dirname(fileURLToPath(import.meta.url));
export const WEB_DIR = resolve(HERE, '../../web');
export const FIXTURES = join(HERE, 'fixtures');
// Debian's interpreter: the websockets package is installed for it.
export const PYTHON = process.env.FOLIUM_PYTHON || '/usr/bin/python3';
// The limit of every wait on the page, the browser or a bridge. A quiet machine needs
// a second; CI runs these beside the sanitizer builds' tests on two cores, where
// chromium's start or a page's decode can take many times that.
export const LIMIT_MS = 60000;

// Without the networking flags chromium keeps trying to reach Google's hosts, which
// this closed network refuses. Playwright adds --no-sandbox itself.
const CHROMIUM_FLAGS = [
  '--headless',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    if (!dir) continue;
    const candidate = join(dir, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  return null;
}

export function findChromium() {
  const found = process.env.CHROMIUM || onPath('chromium') || onPath('chromium-browser');
  if (!found) throw new Error('chromium not found on PATH (Debian package "chromium"); or set CHROMIUM');
  return found;
}

export function loadPlaywright() {
  // npm ci may have put node_modules into the build tree rather than beside this file.
  const base = process.env.FOLIUM_NODE_MODULES || HERE;
  return createRequire(join(base, 'package.json'))('playwright-core');
}

export async function launchBrowser() {
  const { chromium } = loadPlaywright();
  return chromium.launch({ executablePath: findChromium(), headless: true, args: CHROMIUM_FLAGS });
}

export function screenshotPath(name) {
  const dir = process.env.WEB_SCREENSHOT_DIR || join(tmpdir(), 'folium-web-screenshots');
  mkdirSync(dir, { recursive: true });
  return join(dir, name);
}

const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

/**
 * Starts a child that announces its port on a line of standard output; resolves once
 * that line (matching `ready`, port in group 1) is there.
 */
function startChild(command, args, ready, { onLine = () => {}, stdin = 'ignore' } = {}) {
  return new Promise((resolvePort, reject) => {
    const child = spawn(command, args, { stdio: [stdin, 'pipe', 'pipe'] });
    running.add(child);
    let stderr = '';
    let pending = '';
    let port = null;
    const exited = new Promise((r) =>
      child.on('exit', (code, signal) => {
        running.delete(child);
        r({ code, signal });
      }),
    );
    const stop = async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      return exited;
    };
    child.stderr.on('data', (d) => {
      stderr += d;
    });
    child.stdout.on('data', (d) => {
      pending += d;
      let nl;
      while ((nl = pending.indexOf('\n')) >= 0) {
        const line = pending.slice(0, nl);
        pending = pending.slice(nl + 1);
        if (port === null) {
          const m = ready.exec(line);
          if (m) {
            port = Number(m[1]);
            resolvePort({ port, child, exited, stop, stderr: () => stderr });
          }
        } else {
          onLine(line);
        }
      }
    });
    child.on('error', reject);
    exited.then(({ code }) => {
      if (port === null) reject(new Error(`${command} ${args.join(' ')} ended (${code}) before it was ready:\n${stderr}`));
    });
  });
}

/** Serves web/ on 127.0.0.1, on $WEB_PORT if set (so a bridge's allow-list can name it). */
export async function startStaticServer(dir = WEB_DIR) {
  const server = await startChild(
    PYTHON,
    ['-u', '-m', 'http.server', process.env.WEB_PORT || '0', '--bind', '127.0.0.1', '--directory', dir],
    /^Serving HTTP on \S+ port (\d+)/,
  );
  return { ...server, origin: `http://127.0.0.1:${server.port}` };
}

/** The mock bridge with its command-line options; `events` fills as it reports. */
export async function startMock(options = []) {
  const events = [];
  const waiters = new Set();
  const onLine = (line) => {
    events.push(JSON.parse(line));
    for (const w of waiters) w();
  };
  const mock = await startChild(PYTHON, ['-u', join(HERE, 'mock_bridge.py'), ...options], /^PORT (\d+)$/, {
    onLine,
    stdin: 'pipe',
  });
  const scheme = options.includes('--tls-cert') ? 'wss' : 'ws';
  return {
    ...mock,
    url: `${scheme}://127.0.0.1:${mock.port}`,
    events,
    /** Resolves with the first event matching `pred`, waiting for it if needed. */
    waitFor(pred, timeoutMs = LIMIT_MS) {
      return new Promise((resolveEvent, reject) => {
        const check = () => {
          const hit = events.find(pred);
          if (hit) {
            waiters.delete(check);
            clearTimeout(timer);
            resolveEvent(hit);
          }
        };
        const timer = setTimeout(() => {
          waiters.delete(check);
          reject(new Error(`mock bridge: no such event; got ${JSON.stringify(events)}`));
        }, timeoutMs);
        waiters.add(check);
        check();
      });
    },
    messages() {
      return events.filter((e) => e.event === 'message').map((e) => e.text);
    },
    /** Lets an upload held by --hold-after go on. */
    release() {
      mock.child.stdin.write('release\n');
    },
  };
}

/** A loopback port on which nothing listens (taken and given back). */
export function unusedPort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

export function run(command, args) {
  return new Promise((resolveRun, reject) => {
    const child = spawn(command, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => {
      stderr += d;
    });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolveRun() : reject(new Error(`${command} failed (${code}): ${stderr}`))));
  });
}

/** Opens the demo page against a bridge URL in a fresh browser context. */
export async function openDemo(browser, origin, bridgeUrl, contextOptions = {}, initScript = null) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 820 }, acceptDownloads: true, ...contextOptions });
  if (initScript) await context.addInitScript(initScript);
  context.setDefaultTimeout(LIMIT_MS);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(`${origin}/index.html?bridge=${encodeURIComponent(bridgeUrl)}`);
  return { context, page, problems };
}

export const status = (page) =>
  page.evaluate(() => {
    const s = document.getElementById('status');
    return {
      state: s.dataset.state,
      code: s.dataset.code,
      message: document.getElementById('status-message').textContent,
      progress: document.getElementById('progress').hidden ? null : document.getElementById('progress-text').textContent,
    };
  });

export function waitForState(page, states, timeout = LIMIT_MS) {
  const wanted = [].concat(states);
  return page.waitForFunction((w) => w.includes(document.getElementById('status').dataset.state), wanted, { timeout });
}

/** What each card shows: its data, the picture's size if shown, the download link. */
export const cards = (page) =>
  page.evaluate(async () => {
    const out = [];
    for (const card of document.querySelectorAll('#gallery .card')) {
      const img = card.querySelector('img');
      const link = card.querySelector('a.download');
      const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      out.push({
        index: Number(card.dataset.index),
        count: Number(card.dataset.count),
        type: card.dataset.type,
        size: Number(card.dataset.size),
        shown: card.classList.contains('shown'),
        width: img && card.classList.contains('shown') ? img.naturalWidth : null,
        height: img && card.classList.contains('shown') ? img.naturalHeight : null,
        downloadOnly: card.classList.contains('download-only'),
        download: link.getAttribute('download'),
        linkText: link.textContent,
        sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join(''),
      });
    }
    return out;
  });

/** Waits until every card has either shown its picture or fallen back to a download. */
export function waitForCardsSettled(page, count, timeout = LIMIT_MS) {
  return page.waitForFunction(
    (n) => {
      const all = document.querySelectorAll('#gallery .card');
      return (
        all.length === n &&
        [...all].every((c) => c.classList.contains('shown') || c.classList.contains('download-only') || c.dataset.size === '0')
      );
    },
    count,
    { timeout },
  );
}
