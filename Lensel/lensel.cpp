// Placeholder: no camera. The stand-in SDK replaces this.
#include "lensel.h"

#include <cstring>

extern "C" {
int64_t Cam_Init(void) { return CAM_OK; }
int64_t Cam_GetDevCount(int64_t* count)
{
    if (count)
        *count = 0;
    return CAM_OK;
}
int64_t Cam_GetDevAccess(int64_t, int64_t*) { return CAM_ERR_DEVICE; }
int64_t Cam_GetDevName(int64_t, char*) { return CAM_ERR_DEVICE; }
int64_t Cam_GetCameraFormatCount(int64_t, int64_t*) { return CAM_ERR_DEVICE; }
int64_t Cam_GetCameraFormatName(int64_t, char*) { return CAM_ERR_DEVICE; }
int64_t Cam_GetCameraResolutionCount(int64_t, int64_t, int64_t*) { return CAM_ERR_DEVICE; }
int64_t Cam_GetCameraResolutionName(int64_t, int64_t*, int64_t*) { return CAM_ERR_DEVICE; }
int64_t Cam_SetCameraResolution(int64_t, int64_t, int64_t) { return CAM_ERR_DEVICE; }
int64_t Cam_SetCameraFormat(int64_t, int64_t) { return CAM_ERR_DEVICE; }
int64_t Cam_CameraCaptureStart(int64_t, CamFrameCallback) { return CAM_ERR_DEVICE; }
int64_t Cam_CameraCaptureStop(void) { return CAM_OK; }
int64_t Cam_CameraCaptureFile(int64_t, const char*, IMAGEPARAM) { return CAM_ERR_DEVICE; }
int64_t Cam_SetAutoCrop(int32_t) { return CAM_OK; }
int64_t Cam_readBufFromJpegBuf(const unsigned char*, int64_t, int64_t* w, int64_t* h, unsigned char** px)
{
    if (w)
        *w = 0;
    if (h)
        *h = 0;
    if (px)
        *px = nullptr;
    return CAM_ERR_INPUT;
}
}
