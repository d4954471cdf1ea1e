// The demo page's folium.v1 panel: cameras and resolutions from the bridge, a still at a
// time, the series kept in step with the bridge's events (the person at the desk may
// delete, move or retake too), and the series as one PDF.
import { DEFAULT_BRIDGE_URL, FoliumCamera } from './optika.js';

const $ = (id) => document.getElementById(id);
const ui = {
  url: $('bridge-url'),
  connect: $('api-connect'),
  camera: $('api-camera'),
  resolution: $('api-resolution'),
  apply: $('api-apply'),
  window: $('api-window'),
  capture: $('api-capture'),
  pdf: $('api-pdf'),
  pdfLink: $('api-pdf-link'),
  status: $('api-status'),
  series: $('api-series'),
};

let cam = null;
let devices = [];
let capturing = 0; // stills this page asked for: their files come with the reply
const urls = new Map(); // capture id -> object URL

function say(text, state = 'idle') {
  ui.status.textContent = text;
  ui.status.dataset.state = state;
}

function failed(error) {
  say(error.code ? `错误 ${error.code}：${error.message}` : String(error.message || error), 'error');
}

function enable(on) {
  for (const b of [ui.camera, ui.resolution, ui.apply, ui.window, ui.capture, ui.pdf]) b.disabled = !on;
}

function fillResolutions(index, current) {
  const device = devices.find((d) => d.index === index);
  ui.resolution.replaceChildren(
    ...(device ? device.resolutions : []).map(({ width, height }) => new Option(`${width} × ${height}`, `${width}x${height}`)),
  );
  if (current) ui.resolution.value = `${current.width}x${current.height}`;
}

function windowShown(shown) {
  ui.window.textContent = shown ? '隐藏拍摄窗口' : '显示拍摄窗口';
  ui.window.dataset.shown = shown ? '1' : '0';
}

function card(id) {
  return ui.series.querySelector(`[data-id="${id}"]`);
}

function renumber() {
  [...ui.series.children].forEach((c, i) => {
    c.querySelector('.index').textContent = `${i + 1}`;
    c.querySelector('.up').disabled = i === 0;
    c.querySelector('.down').disabled = i === ui.series.children.length - 1;
  });
}

function show(id, blob) {
  const c = card(id);
  if (!c || !blob) return;
  const url = URL.createObjectURL(blob);
  urls.set(id, url);
  const img = c.querySelector('img');
  img.addEventListener('load', () => c.classList.add('shown'), { once: true });
  img.src = url;
}

function addCard(capture) {
  const c = document.createElement('li');
  c.className = 'card';
  c.dataset.id = capture.id;
  c.innerHTML =
    '<div class="preview"><span class="index"></span><img alt=""></div>' +
    '<div class="card-foot"><span class="name"></span>' +
    '<button class="up" type="button" title="上移">↑</button>' +
    '<button class="down" type="button" title="下移">↓</button>' +
    '<button class="delete" type="button">删除</button></div>';
  c.querySelector('.name').textContent = capture.name;
  c.querySelector('img').alt = capture.name;
  const at = () => [...ui.series.children].indexOf(c);
  c.querySelector('.up').addEventListener('click', () => cam.move(capture.id, at() - 1).catch(failed));
  c.querySelector('.down').addEventListener('click', () => cam.move(capture.id, at() + 1).catch(failed));
  c.querySelector('.delete').addEventListener('click', () => cam.delete(capture.id).catch(failed));
  ui.series.insertBefore(c, ui.series.children[capture.index] || null);
  renumber();
}

function listen() {
  cam.on('captured', ({ capture }) => {
    addCard(capture);
    // Taken at the desk: fetched here; the page's own come with their reply.
    if (capturing === 0) cam.get(capture.id).then(({ blob }) => show(capture.id, blob), failed);
  });
  cam.on('removed', ({ captures }) => {
    for (const id of captures) {
      card(id)?.remove();
      if (urls.has(id)) URL.revokeObjectURL(urls.get(id));
      urls.delete(id);
    }
    renumber();
  });
  cam.on('moved', ({ capture, to }) => {
    const c = card(capture);
    if (!c) return;
    c.remove();
    ui.series.insertBefore(c, ui.series.children[to] || null);
    renumber();
  });
  cam.on('camera', ({ state, name }) => say(`摄像头 ${name || ''}：${{ disconnected: '已断开', back: '已恢复', busy: '被其他程序占用' }[state] || state}`));
  cam.on('window', ({ state }) => windowShown(state === 'shown'));
  cam.on('close', () => {
    enable(false);
    say('已断开连接。');
  });
}

async function connect() {
  const url = ui.url.value.trim() || DEFAULT_BRIDGE_URL;
  cam?.close();
  cam = new FoliumCamera(url);
  listen();
  say(`正在连接 ${url} …`);
  const hello = await cam.connect();
  const found = await cam.devices();
  devices = found.devices;
  const settings = await cam.settings();
  ui.camera.replaceChildren(...devices.map((d) => new Option(d.name, String(d.index))));
  const current = settings.camera ?? devices[0]?.index;
  if (current !== undefined) ui.camera.value = String(current);
  fillResolutions(current, settings.resolution);
  ui.series.replaceChildren();
  for (const capture of await cam.list()) {
    addCard(capture);
    cam.get(capture.id).then(({ blob }) => show(capture.id, blob), failed);
  }
  windowShown(hello.window.shown);
  enable(true);
  say(`已连接 ${hello.program} ${hello.version}：${devices.length} 个摄像头。`, 'connected');
}

async function guarded(button, action) {
  button.disabled = true;
  try {
    await action();
  } catch (error) {
    failed(error);
  } finally {
    button.disabled = !cam?.connected;
  }
}

ui.connect.addEventListener('click', () => guarded(ui.connect, connect));
ui.camera.addEventListener('change', () => fillResolutions(Number(ui.camera.value)));
ui.apply.addEventListener('click', () =>
  guarded(ui.apply, async () => {
    const [width, height] = ui.resolution.value.split('x').map(Number);
    const settings = await cam.setSettings({ camera: Number(ui.camera.value), resolution: { width, height } });
    say(`设置已应用：摄像头 ${settings.camera}，${settings.resolution.width} × ${settings.resolution.height}。`, 'applied');
  }),
);
ui.window.addEventListener('click', () =>
  guarded(ui.window, async () => {
    windowShown((ui.window.dataset.shown === '1' ? await cam.closeWindow() : await cam.openWindow()).shown);
  }),
);
ui.capture.addEventListener('click', () =>
  guarded(ui.capture, async () => {
    capturing += 1;
    try {
      const shot = await cam.capture();
      show(shot.capture.id, shot.blob);
      for (const other of shot.captures.slice(1)) cam.get(other.id).then(({ blob }) => show(other.id, blob), failed);
      say(`已拍摄 ${shot.name}（${shot.capture.width} × ${shot.capture.height}）。`, 'captured');
    } finally {
      capturing -= 1;
    }
  }),
);
ui.pdf.addEventListener('click', () =>
  guarded(ui.pdf, async () => {
    say('正在生成 PDF …');
    const made = await cam.pdf({ onProgress: ({ fraction }) => say(`正在生成 PDF：${Math.round(100 * fraction)}%`) });
    if (ui.pdfLink.href) URL.revokeObjectURL(ui.pdfLink.href);
    ui.pdfLink.href = URL.createObjectURL(made.blob);
    ui.pdfLink.download = made.name;
    ui.pdfLink.dataset.pages = made.pdf.pages;
    ui.pdfLink.dataset.size = made.size;
    ui.pdfLink.textContent = `下载 PDF（${made.pdf.pages} 页）`;
    ui.pdfLink.hidden = false;
    say(`PDF 已生成：${made.pdf.pages} 页。`, 'pdf');
  }),
);
