// The C interface: each call runs in the process-wide Sdk and leaves a line in the
// call journal.
#include "lensel.h"
#include "lenselbook.h"

#include "callboundary.h"
#include "cvworkers.h"
#include "jpeg/jpegdecoder.h"
#include "sdk.h"

#include <opencv2/core/utility.hpp>

using lensel::guarded;
using lensel::journalled;
using lensel::JsonLine;
using lensel::Sdk;

namespace {

// As the library loads, before any thread of the program may run OpenCV: its workers
// named and bounded (see docs/threads.md).
const bool g_cvWorkersInstalled = [] {
    // The constant's value is never used: initialising it is what gets install() run while the
    // library loads.
    lensel::CvWorkers::install();
    return true;
}();

#if defined(__SANITIZE_THREAD__)
// OpenCV's worker pool hands work over through spin-waits that ThreadSanitizer cannot
// see, so it would report races that are not there: keep OpenCV on the calling thread.
const bool g_openCvSingleThreaded = [] {
    // Zero makes OpenCV run its parallel loops one after another on the calling thread. Within one
    // source file such constants are initialised in order of definition, so this comes after
    // install().
    cv::setNumThreads(0);
    return true;
}();
#endif

} // namespace

extern "C" {

LENSEL_EXPORT int64_t Cam_Init(void)
{
    // The pattern for the calls below: the work runs first and its status is kept, then the
    // journal line is built from the arguments, and the caller gets what journalled() returns.
    const int64_t rc = guarded([] { return Sdk::instance().init(); });
    return journalled(JsonLine("Cam_Init"), rc);
}

LENSEL_EXPORT int64_t Cam_GetDevCount(int64_t* count)
{
    const int64_t rc = guarded([&] { return Sdk::instance().devCount(count); });
    return journalled(JsonLine("Cam_GetDevCount").argOut(count), rc);
}

LENSEL_EXPORT int64_t Cam_GetDevAccess(int64_t device, int64_t* access)
{
    const int64_t rc = guarded([&] { return Sdk::instance().devAccess(device, access); });
    JsonLine line("Cam_GetDevAccess");
    line.arg(device);
    // The out value is read only after CAM_OK, because on failure the pointer may be null or the
    // variable behind it never set. argNull() then holds the argument's place in the line.
    if (rc == CAM_OK)
        line.argOut(access);
    else
        line.argNull();
    return journalled(line, rc);
}

LENSEL_EXPORT int64_t Cam_GetDevName(int64_t device, char* name)
{
    const int64_t rc = guarded([&] { return Sdk::instance().devName(device, name); });
    JsonLine line("Cam_GetDevName");
    // After a failure the caller's buffer may hold no terminated string, so the journal gets null
    // and does not read it.
    line.arg(device).argText(rc == CAM_OK ? name : nullptr);
    return journalled(line, rc);
}

LENSEL_EXPORT int64_t Cam_GetCameraFormatCount(int64_t device, int64_t* count)
{
    const int64_t rc = guarded([&] { return Sdk::instance().formatCount(device, count); });
    JsonLine line("Cam_GetCameraFormatCount");
    line.arg(device);
    if (rc == CAM_OK)
        line.argOut(count);
    else
        line.argNull();
    return journalled(line, rc);
}

LENSEL_EXPORT int64_t Cam_GetCameraFormatName(int64_t format, char* name)
{
    // No device is passed: the index counts within the list that the last Cam_GetCameraFormatCount
    // selected, so that call has to come first.
    const int64_t rc = guarded([&] { return Sdk::instance().formatName(format, name); });
    JsonLine line("Cam_GetCameraFormatName");
    line.arg(format).argText(rc == CAM_OK ? name : nullptr);
    return journalled(line, rc);
}

LENSEL_EXPORT int64_t Cam_GetCameraResolutionCount(int64_t device, int64_t format, int64_t* count)
{
    const int64_t rc = guarded([&] { return Sdk::instance().resolutionCount(device, format, count); });
    JsonLine line("Cam_GetCameraResolutionCount");
    line.arg(device).arg(format);
    if (rc == CAM_OK)
        line.argOut(count);
    else
        line.argNull();
    return journalled(line, rc);
}

LENSEL_EXPORT int64_t Cam_GetCameraResolutionName(int64_t index, int64_t* width, int64_t* height)
{
    // The index comes without a device or format, so it has meaning only against what the Sdk
    // remembers from earlier calls.
    const int64_t rc = guarded([&] { return Sdk::instance().resolutionName(index, width, height); });
    JsonLine line("Cam_GetCameraResolutionName");
    line.arg(index);
    // Both sizes are shown or neither; two argNull() calls stand for the two arguments.
    if (rc == CAM_OK)
        line.argOut(width).argOut(height);
    else
        line.argNull().argNull();
    return journalled(line, rc);
}

LENSEL_EXPORT int64_t Cam_SetCameraResolution(int64_t device, int64_t width, int64_t height)
{
    const int64_t rc = guarded([&] { return Sdk::instance().setResolution(device, width, height); });
    return journalled(JsonLine("Cam_SetCameraResolution").arg(device).arg(width).arg(height), rc);
}

LENSEL_EXPORT int64_t Cam_SetCameraFormat(int64_t device, int64_t format)
{
    const int64_t rc = guarded([&] { return Sdk::instance().setFormat(device, format); });
    return journalled(JsonLine("Cam_SetCameraFormat").arg(device).arg(format), rc);
}

LENSEL_EXPORT int64_t Cam_CameraCaptureStart(int64_t device, CamFrameCallback callback)
{
    const int64_t rc = guarded([&] { return Sdk::instance().captureStart(device, callback); });
    JsonLine line("Cam_CameraCaptureStart");
    // A function pointer does not convert to a data pointer by itself, hence the cast. Only the
    // address is journalled.
    line.arg(device).argPointer(reinterpret_cast<const void*>(callback));
    // The frames a second the camera granted, where it says.
    if (const double fps = rc == CAM_OK ? Sdk::instance().streamRate() : 0; fps > 0)
        line.field("fps", fps);
    // After a failed start fps is 0 without streamRate() being asked, so the line carries no rate.
    return journalled(line, rc);
}

LENSEL_EXPORT int64_t Cam_CameraCaptureStop(void)
{
    const int64_t rc = guarded([] { return Sdk::instance().captureStop(); });
    return journalled(JsonLine("Cam_CameraCaptureStop"), rc);
}

LENSEL_EXPORT int64_t Cam_CameraCaptureFile(int64_t reserved, const char* path, IMAGEPARAM param)
{
    // The first argument is reserved (the programs pass 0): the journal names the device
    // the still came from.
    int64_t device = -1;
    // device goes in by reference and keeps its -1 unless captureFile() sets it.
    const int64_t rc = guarded([&] { return Sdk::instance().captureFile(path, param, device); });
    // Device indices start at 0, so the test is >= 0: device 0 is journalled as 0, while -1
    // becomes null, meaning that no device was named.
    return journalled(JsonLine("Cam_CameraCaptureFile")
                          .arg(reserved)
                          .argText(path)
                          .argParam(param)
                          .field("device", device >= 0 ? &device : nullptr),
                      rc);
}

LENSEL_EXPORT int64_t Cam_CameraCaptureBookFile(int64_t reserved, const char* leftPath, const char* rightPath,
                                                IMAGEPARAM param, int64_t* pages)
{
    // As for Cam_CameraCaptureFile, the journal names the device the still came from.
    int64_t device = -1;
    const int64_t rc = guarded([&] { return Sdk::instance().captureBook(leftPath, rightPath, param, pages, device); });
    // pages is journalled whatever rc is, unlike the out value of Cam_GetDevAccess: a failed call
    // is to leave 0 there, which is worth seeing in the line.
    return journalled(JsonLine("Cam_CameraCaptureBookFile")
                          .arg(reserved)
                          .argText(leftPath)
                          .argText(rightPath)
                          .argParam(param)
                          .argOut(pages)
                          .field("device", device >= 0 ? &device : nullptr),
                      rc);
}

LENSEL_EXPORT int64_t Cam_SetBookMode(int32_t on)
{
    // This call and Cam_SetAutoCrop do not go through guarded(), so the Sdk method has to report
    // trouble by its status: an exception would run on into a C caller.
    const int64_t rc = Sdk::instance().setBookMode(on);
    return journalled(JsonLine("Cam_SetBookMode").arg(on), rc);
}

LENSEL_EXPORT int64_t Cam_SetAutoCrop(int32_t on)
{
    const int64_t rc = Sdk::instance().setAutoCrop(on);
    return journalled(JsonLine("Cam_SetAutoCrop").arg(on), rc);
}

LENSEL_EXPORT int64_t Cam_readBufFromJpegBuf(const unsigned char* jpeg, int64_t size, int64_t* width, int64_t* height,
                                             unsigned char** pixels)
{
    // The return type is spelled out because the lambda returns both a plain int constant and the
    // decoder's status, which need not deduce to one type.
    const int64_t rc = guarded([&]() -> int64_t {
        // Cleared before anything can fail, so that a caller who frees *pixels after an error
        // frees null and not a stray address. The journal line below reads it too.
        if (pixels)
            *pixels = nullptr;
        // With any of the three pointers missing there is nowhere to deliver a picture. The sizes
        // that are there go to 0, so that the wanted size is not taken for a decoded one.
        if (!width || !height || !pixels) {
            if (width)
                *width = 0;
            if (height)
                *height = 0;
            return CAM_ERR_INPUT;
        }
        // The sizes are read here as the smallest wanted and then overwritten from the result,
        // whatever its status. A caller that asks for 800 x 600 and gets 1024 x 768 must set them
        // again before the next call, or it asks for 1024 x 768.
        const lensel::JpegDecoder::Result r = lensel::JpegDecoder::decode(jpeg, size, *width, *height);
        *width = r.width;
        *height = r.height;
        *pixels = r.pixels;
        return r.status;
    });
    // By now width and height hold what went out, not what was asked for. The buffer appears as an
    // address only, and pixels itself is tested first since it may be null.
    return journalled(JsonLine("Cam_readBufFromJpegBuf")
                          .argPointer(jpeg)
                          .arg(size)
                          .argOut(width)
                          .argOut(height)
                          .argPointer(pixels ? *pixels : nullptr),
                      rc);
}

} // extern "C"
