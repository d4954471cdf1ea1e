// Camera stills to measure with: COUNT JPEG files from LENSEL_CAMERAS's first camera at
// WIDTH x HEIGHT, whole or (CROP 1) cut to the page as a scan with auto-crop makes
// them, into FOLDER as page_0001.jpg, ...
// Usage: bench_makestills FOLDER COUNT WIDTH HEIGHT [CROP]
#include "lensel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int32_t ignoreFrame(void*, int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT WIDTH HEIGHT [CROP]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int count = std::atoi(argv[2]);
    Cam_Init();
    Cam_SetCameraResolution(0, std::atoi(argv[3]), std::atoi(argv[4]));
    Cam_SetCameraFormat(0, 0);
    if (Cam_CameraCaptureStart(0, ignoreFrame) != CAM_OK) {
        std::fprintf(stderr, "the camera does not start\n");
        return 1;
    }
    IMAGEPARAM param;
    std::memset(static_cast<void*>(&param), 0, sizeof param);
    param.nCropType = argc == 6 ? std::atoi(argv[5]) : 0;
    int rc = 0;
    for (int i = 1; i <= count && rc == 0; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/page_%04d.jpg", i);
        if (Cam_CameraCaptureFile(0, (folder + name).c_str(), param) != CAM_OK) {
            std::fprintf(stderr, "still %d failed\n", i);
            rc = 1;
        }
    }
    Cam_CameraCaptureStop();
    return rc;
}
