// A typed page script on folium.v1: choose a camera and resolution, capture while the
// window is shown, keep the series in step with the window, and take it as one PDF.
// Checked by tsc in the tests (tests/web/types).
import { FoliumCamera, FoliumError, FoliumErrors, type Capture, type Device } from '../optika.js';

export async function scanSeries(pages: number, show: (capture: Capture, blob: Blob) => void): Promise<Blob> {
  const cam = new FoliumCamera('ws://127.0.0.1:1234');
  const hello = await cam.connect();
  if (!hello.capabilities.includes('pdf')) throw new Error('this bridge makes no PDFs');

  const { devices, streaming } = await cam.devices();
  const camera: Device | undefined = devices.find((d) => d.access === 'ok');
  if (!camera) throw new Error('no camera');
  const largest = camera.resolutions[0];
  if (streaming?.camera !== camera.index || streaming.width !== largest.width) {
    await cam.setSettings({ camera: camera.index, resolution: largest, type: 'jpg', color: 'gray' });
  }

  const series: Capture[] = [];
  cam.on('captured', ({ capture }) => series.splice(capture.index, 0, capture));
  cam.on('removed', ({ captures }) => {
    for (const id of captures) series.splice(series.findIndex((c) => c.id === id), 1);
  });
  cam.on('moved', ({ from, to }) => series.splice(to, 0, ...series.splice(from, 1)));

  await cam.openWindow();
  for (let i = 0; i < pages; i++) {
    try {
      const { capture, blob } = await cam.capture();
      if (blob) show(capture, blob);
    } catch (e) {
      if (e instanceof FoliumError && e.code === FoliumErrors.WINDOW_HIDDEN) break; // the person closed it
      throw e;
    }
  }
  const last = series.at(-1);
  if (last && series.length > 1) await cam.move(last.id, 0);

  const pdf = await cam.pdf({ ocr: hello.capabilities.includes('ocr'), onProgress: (p) => console.log(`${Math.round(p.fraction * 100)}%`) });
  console.log(`${pdf.pdf.pages} pages, ${pdf.size} bytes`);
  cam.close();
  return pdf.blob;
}
