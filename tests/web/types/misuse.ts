// What the declarations must refuse: each line below is an error that tsc must report
// (@ts-expect-error fails the check when there is none).
import { FoliumCamera, FoliumErrors, type FoliumErrorCode } from '../../../web/optika.js';

const cam = new FoliumCamera();
// @ts-expect-error rotation is 0, 90, 180 or 270
cam.setSettings({ rotation: 45 });
// @ts-expect-error a capture's transfer is binary, base64 or none
cam.capture({ transfer: 'zip' });
// @ts-expect-error ids are numbers
cam.delete('3');
// @ts-expect-error no such event
cam.on('uploaded', () => {});
cam.on('moved', (e) => {
  // @ts-expect-error a move names from and to, not index
  console.log(e.index);
});
// @ts-expect-error 999 is no code
const code: FoliumErrorCode = 999;
const known: FoliumErrorCode = FoliumErrors.WINDOW_HIDDEN;
console.log(code, known);
