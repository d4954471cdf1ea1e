#ifndef LENSEL_H
#define LENSEL_H

// The camera SDK's C interface. Our stand-in library implements exactly these
// symbols, so the maker's libLensel can replace it at link time.

#include "datatype.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Status codes: 0 is success, every failure is negative.
#define CAM_OK 0
#define CAM_ERR_DEVICE -1 // unknown device index (negative, or not below the count)
#define CAM_ERR_ORDER -2 // call out of order (no stream started, say)
#define CAM_ERR_IO -3 // the device or a file could not be read or written
#define CAM_ERR_INPUT -4 // bad argument (null pointer, bad size, undecodable data)

// What Cam_GetDevAccess reports for a device.
#define CAM_ACCESS_OK 0 // the device can be opened
#define CAM_ACCESS_DENIED 1 // refused for lack of USB permission
#define CAM_ACCESS_BUSY 2 // in use by another program

// Frame callback: width x height pixels of 3 bytes (R, G, B), rows packed, owned by
// the SDK and valid only during the call. Runs on a thread of the SDK's own.
typedef int32_t (*CamFrameCallback)(void* data, int32_t size, int32_t width, int32_t height, int32_t nFormatType);

int64_t Cam_Init(void);
int64_t Cam_GetDevCount(int64_t* count);
int64_t Cam_GetDevAccess(int64_t device, int64_t* access);
int64_t Cam_GetDevName(int64_t device, char* name); // name: 256 bytes
int64_t Cam_GetCameraFormatCount(int64_t device, int64_t* count);
int64_t Cam_GetCameraFormatName(int64_t format, char* name); // name: 256 bytes
int64_t Cam_GetCameraResolutionCount(int64_t device, int64_t format, int64_t* count);
int64_t Cam_GetCameraResolutionName(int64_t index, int64_t* width, int64_t* height);
int64_t Cam_SetCameraResolution(int64_t device, int64_t width, int64_t height);
int64_t Cam_SetCameraFormat(int64_t device, int64_t format);
int64_t Cam_CameraCaptureStart(int64_t device, CamFrameCallback callback);
int64_t Cam_CameraCaptureStop(void);
int64_t Cam_CameraCaptureFile(int64_t reserved, const char* path, IMAGEPARAM param);
int64_t Cam_SetAutoCrop(int32_t on);
// Decodes JPEG bytes to packed R, G, B. *width and *height come in as the smallest size
// wanted and go out as the decoded size; *pixels is malloc'ed, the caller frees it.
int64_t Cam_readBufFromJpegBuf(const unsigned char* jpeg, int64_t size, int64_t* width, int64_t* height,
                               unsigned char** pixels);

#ifdef __cplusplus
}
#endif

#endif // LENSEL_H
