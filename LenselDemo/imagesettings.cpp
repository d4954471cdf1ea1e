#include "imagesettings.h"

#include <algorithm>

namespace {
int number(CCfgControl& cfg, const char* key)
{
    QString value;
    cfg.readValue(key, value);
    return value.toInt(nullptr, 10);
}
} // namespace

ImageSettings ImageSettings::read(CCfgControl& cfg)
{
    ImageSettings s;
    QString probe;
    if (cfg.readValue("FileFormat", probe) != 0)
        return s;
    const int type = probe.toInt(nullptr, 10);
    s.fileType = type >= 0 && type <= 3 ? type : 0;
    s.water = number(cfg, "bIsWater") != 0;
    cfg.readValue("WaterContent", s.waterText);
    s.waterColour
        = QColor(std::clamp(number(cfg, "WaterColorR"), 0, 255), std::clamp(number(cfg, "WaterColorG"), 0, 255),
                 std::clamp(number(cfg, "WaterColorB"), 0, 255));
    const int font = number(cfg, "WaterFont");
    s.waterFont = font <= 0 ? 20 : std::clamp(font, minFont, maxFont);
    s.autoCapture = number(cfg, "bAutoCapture") != 0;
    return s;
}
