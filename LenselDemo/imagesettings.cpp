/*
 * Loads the image settings by key from a CCfgControl and forces the numbers into the ranges the
 * controls accept.
 */
#include "imagesettings.h"

#include <algorithm>

namespace {
int number(CCfgControl& cfg, const char* key)
{
    QString value;
    cfg.readValue(key, value);
    // Text that is not a whole number gives 0.
    return value.toInt(nullptr, 10);
}
} // namespace

ImageSettings ImageSettings::read(CCfgControl& cfg)
{
    ImageSettings s;
    QString probe;
    // FileFormat doubles as the test for stored settings: if it cannot be read, the other keys are
    // not tried and all defaults stand.
    if (cfg.readValue("FileFormat", probe) != 0)
        return s;
    const int type = probe.toInt(nullptr, 10);
    s.fileType = type >= 0 && type <= 3 ? type : 0;
    s.water = number(cfg, "bIsWater") != 0;
    cfg.readValue("WaterContent", s.waterText);
    s.waterColour = QColor(fitColour(number(cfg, "WaterColorR")), fitColour(number(cfg, "WaterColorG")),
                           fitColour(number(cfg, "WaterColorB")));
    s.waterFont = fitFont(number(cfg, "WaterFont"));
    s.autoCapture = number(cfg, "bAutoCapture") != 0;
    const int colour = number(cfg, "ColorMode");
    s.colourMode = colour >= 0 && colour <= 2 ? colour : 0;
    return s;
}

int ImageSettings::fitFont(int pixels)
{
    // So 0 becomes 20, 5 becomes 8 and 500 becomes 200.
    return pixels <= 0 ? 20 : std::clamp(pixels, minFont, maxFont);
}

int ImageSettings::fitColour(int component)
{
    return std::clamp(component, 0, 255);
}
