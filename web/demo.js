// The demo page: opens the capture window through the bridge and shows what arrives.
import { DEFAULT_BRIDGE_URL, OptikaBridge, extensionForType } from './optika.js';

const $ = (id) => document.getElementById(id);
const ui = {
  url: $('bridge-url'),
  open: $('open'),
  disconnect: $('disconnect'),
  stop: $('stop'),
  status: $('status'),
  message: $('status-message'),
  detail: $('status-detail'),
  progress: $('progress'),
  progressBar: $('progress-bar'),
  progressText: $('progress-text'),
  gallery: $('gallery'),
  empty: $('empty'),
  count: $('count'),
};

ui.url.value = new URLSearchParams(location.search).get('bridge') || DEFAULT_BRIDGE_URL;

const TYPE_NAMES = {
  'image/jpeg': 'JPEG',
  'image/png': 'PNG',
  'image/bmp': 'BMP',
  'image/tiff': 'TIFF',
};

const ERROR_TEXTS = {
  'not-running': (e) =>
    `无法连接桥接程序（${e.url}）：OptikaServer 没有运行。请先启动它，再点击“打开拍摄窗口”。` +
    (e.url && e.url.startsWith('wss:') ? '使用 wss 地址时，浏览器还必须信任桥接程序的本地根证书 root.pem。' : ''),
  refused: () => '桥接程序拒绝了本页面：已有另一个页面连接着它，或本页面的来源（Origin）不在允许之列。',
  closed: (e) =>
    '与桥接程序的连接意外断开。' + (e.count ? `本次上传只收到 ${e.received} / ${e.count} 张图像。` : ''),
  blocked: () => '浏览器不允许本页面连接这个地址。HTTPS 页面必须使用 wss:// 地址。',
  timeout: () => '桥接程序没有及时应答。',
  protocol: () => '收到一条无法识别的消息，已忽略。',
  'not-connected': () => '尚未连接桥接程序。',
};

let bridge = null;
let objectUrls = [];

function setStatus(state, message, { code = '', detail = '' } = {}) {
  ui.status.dataset.state = state;
  ui.status.dataset.code = code;
  ui.message.textContent = message;
  ui.detail.textContent = detail;
  ui.detail.hidden = !detail;
}

function showError(error) {
  const text = ERROR_TEXTS[error.code];
  setStatus('error', text ? text(error) : '出现错误。', { code: error.code || '', detail: error.message });
}

function setProgress(received, count) {
  ui.progress.hidden = false;
  ui.progressBar.style.width = `${(100 * received) / count}%`;
  ui.progressText.textContent = `${received} / ${count}`;
}

function updateButtons() {
  ui.disconnect.disabled = !(bridge && bridge.connected);
}

function formatBytes(n) {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1024 / 1024).toFixed(1)} MB`;
}

function clearGallery() {
  for (const url of objectUrls) URL.revokeObjectURL(url);
  objectUrls = [];
  ui.gallery.replaceChildren();
  ui.empty.hidden = false;
  ui.count.textContent = '0 张';
  ui.progress.hidden = true;
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function placeholder(preview, typeName, note) {
  preview.replaceChildren(preview.firstChild, el('span', 'format', typeName), el('span', 'note', note));
  preview.classList.add('placeholder');
}

function addImage({ blob, type, size, index, count }) {
  const url = URL.createObjectURL(blob);
  objectUrls.push(url);
  const typeName = TYPE_NAMES[type] || '未知格式';
  const name = `image_${String(index).padStart(3, '0')}.${extensionForType(type)}`;

  const card = el('li', 'card');
  Object.assign(card.dataset, { index, count, type, size });
  const preview = el('div', 'preview');
  preview.append(el('span', 'index', `${index} / ${count}`));
  const meta = el('div', 'meta');
  const dims = el('span', 'dims');
  meta.append(el('span', 'badge', typeName), dims, el('span', 'bytes', formatBytes(size)));
  const footer = el('div', 'card-foot');
  const link = el('a', 'download', '下载');
  link.href = url;
  link.download = name;
  footer.append(el('span', 'name', name), link);
  card.append(preview, meta, footer);

  if (size === 0) {
    placeholder(preview, '空文件', '文件为 0 字节');
  } else if (TYPE_NAMES[type]) {
    // Try every image type: a browser that cannot show one (TIFF in most) falls back.
    const img = el('img');
    img.alt = `第 ${index} 张图像（${typeName}）`;
    img.addEventListener('load', () => {
      dims.textContent = `${img.naturalWidth} × ${img.naturalHeight}`;
      card.classList.add('shown');
    });
    img.addEventListener('error', () => {
      placeholder(preview, typeName, '此浏览器无法显示该格式，请下载查看');
      link.textContent = `下载 ${typeName}`;
      link.classList.add('prominent');
      card.classList.add('download-only');
    });
    img.src = url;
    preview.append(img);
  } else {
    placeholder(preview, typeName, '不是可识别的图像，请下载查看');
    card.classList.add('download-only');
  }

  ui.gallery.append(card);
  ui.empty.hidden = true;
  ui.count.textContent = `${ui.gallery.children.length} 张`;
}

function currentBridge() {
  const url = ui.url.value.trim() || DEFAULT_BRIDGE_URL;
  if (bridge && bridge.url === url) return bridge;
  if (bridge) bridge.disconnect();
  const b = new OptikaBridge(url);
  const mine = (handler) => (e) => {
    if (b === bridge) handler(e.detail);
  };
  b.addEventListener('connected', mine(updateButtons));
  b.addEventListener(
    'uploadstart',
    mine(({ count }) => {
      setStatus('receiving', `正在接收图像：0 / ${count}`);
      setProgress(0, count);
    }),
  );
  b.addEventListener(
    'image',
    mine((image) => {
      addImage(image);
      setStatus('receiving', `正在接收图像：${image.index} / ${image.count}`);
      setProgress(image.index, image.count);
    }),
  );
  b.addEventListener(
    'uploadcomplete',
    mine(({ count }) => {
      setStatus('done', `上传完成：已收到 ${count} 张图像。如需继续，请再次打开拍摄窗口。`);
    }),
  );
  b.addEventListener('error', mine(({ error }) => showError(error)));
  b.addEventListener(
    'close',
    mine(({ expected, stopped }) => {
      updateButtons();
      if (stopped) setStatus('stopped', '桥接程序已停止，拍摄窗口已关闭。');
      else if (expected) setStatus('idle', '已断开连接。其他页面现在可以连接桥接程序。');
    }),
  );
  bridge = b;
  return b;
}

async function run(button, action) {
  button.disabled = true;
  try {
    await action();
  } catch (error) {
    showError(error);
  } finally {
    button.disabled = false;
    updateButtons();
  }
}

ui.open.addEventListener('click', () =>
  run(ui.open, async () => {
    const b = currentBridge();
    clearGallery();
    setStatus('connecting', `正在连接桥接程序 ${b.url} …`);
    await b.openCaptureWindow();
    setStatus('waiting', '拍摄窗口已打开：请在窗口中点击“扫描”拍摄，完成后点击“上传”。');
  }),
);

ui.stop.addEventListener('click', () =>
  run(ui.stop, async () => {
    const b = currentBridge();
    setStatus('connecting', `正在连接桥接程序 ${b.url} …`);
    await b.stop();
    setStatus('stopping', '已请求桥接程序停止 …');
  }),
);

ui.disconnect.addEventListener('click', () => bridge && bridge.disconnect());
