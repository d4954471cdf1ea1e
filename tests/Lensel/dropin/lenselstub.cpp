// A stand-in for the maker's libLensel.so with nothing but the C interface: every call
// fails. The programs that link libLensel.so must load with this in its place.
#include "lensel.h"

int64_t Cam_Init(void)
{
    return CAM_ERR_IO;
}

int64_t Cam_GetDevCount(int64_t* count)
{
    if (count)
        *count = 0;
    return CAM_OK;
}

int64_t Cam_GetDevAccess(int64_t /*device*/, int64_t* /*access*/)
{
    return CAM_ERR_DEVICE;
}

int64_t Cam_GetDevName(int64_t /*device*/, char* /*name*/)
{
    return CAM_ERR_DEVICE;
}

int64_t Cam_GetCameraFormatCount(int64_t /*device*/, int64_t* /*count*/)
{
    return CAM_ERR_DEVICE;
}

int64_t Cam_GetCameraFormatName(int64_t /*format*/, char* /*name*/)
{
    return CAM_ERR_ORDER;
}

int64_t Cam_GetCameraResolutionCount(int64_t /*device*/, int64_t /*format*/, int64_t* /*count*/)
{
    return CAM_ERR_DEVICE;
}

int64_t Cam_GetCameraResolutionName(int64_t /*index*/, int64_t* /*width*/, int64_t* /*height*/)
{
    return CAM_ERR_ORDER;
}

int64_t Cam_SetCameraResolution(int64_t /*device*/, int64_t /*width*/, int64_t /*height*/)
{
    return CAM_ERR_DEVICE;
}

int64_t Cam_SetCameraFormat(int64_t /*device*/, int64_t /*format*/)
{
    return CAM_ERR_DEVICE;
}

int64_t Cam_CameraCaptureStart(int64_t /*device*/, CamFrameCallback /*callback*/)
{
    return CAM_ERR_DEVICE;
}

int64_t Cam_CameraCaptureStop(void)
{
    return CAM_OK;
}

int64_t Cam_CameraCaptureFile(int64_t /*reserved*/, const char* /*path*/, IMAGEPARAM /*param*/)
{
    return CAM_ERR_ORDER;
}

int64_t Cam_SetAutoCrop(int32_t /*on*/)
{
    return CAM_OK;
}

int64_t Cam_readBufFromJpegBuf(const unsigned char* /*jpeg*/, int64_t /*size*/, int64_t* width, int64_t* height,
                               unsigned char** pixels)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (pixels)
        *pixels = nullptr;
    return CAM_ERR_INPUT;
}
