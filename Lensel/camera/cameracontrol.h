#ifndef LENSEL_CAMERACONTROL_H
#define LENSEL_CAMERACONTROL_H

#include <cstdint>
#include <vector>

namespace lensel {

// One of the picture controls a document camera's user asks for, as the camera offers
// it: focus for a fixed desk height, exposure under a lamp, white balance, the mains
// frequency that makes lamps flicker.
struct CameraControl
{
    // The numbers are those of the optional C interface (lenselextra.h).
    enum Id : int32_t
    {
        AutoFocus = 1, // switch
        Focus = 2, // range, the camera's own units
        AutoExposure = 3, // switch
        Exposure = 4, // range, in 100 µs
        AutoWhiteBalance = 5, // switch
        WhiteBalance = 6, // range, in kelvin
        PowerLine = 7, // choice of 0 (off), 50, 60 (Hz)
    };
    enum class Kind : int32_t
    {
        Range = 0,
        Switch = 1,
        Choice = 2
    };

    Id id = AutoFocus;
    Kind kind = Kind::Range;
    int64_t minimum = 0;
    int64_t maximum = 0;
    int64_t step = 1;
    int64_t defaultValue = 0;
    int64_t value = 0;
    // Set by its automatic for now (focus while auto-focus is on): a change waits for it.
    bool inactive = false;
    std::vector<int64_t> choices; // of a Choice, in order
};

} // namespace lensel

#endif // LENSEL_CAMERACONTROL_H
