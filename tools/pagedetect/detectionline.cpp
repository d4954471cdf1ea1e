#include "detectionline.h"

#include "jsonline.h"

#include <cstdio>

namespace pagedetect {

namespace {

// Corners to a tenth of a pixel, times and confidences to their own precision.
std::string number(double v, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

} // namespace

std::string detectionLine(const std::string& file, const std::optional<lensel::PageFinding>& page, double ms)
{
    std::string line = "{\"file\": " + lensel::JsonLine::quote(file.c_str(), file.size());
    if (page) {
        line += ", \"found\": true, \"quad\": [";
        for (size_t i = 0; i < 4; ++i) {
            if (i)
                line += ", ";
            line += "[" + number(page->quad[i].x, 1) + ", " + number(page->quad[i].y, 1) + "]";
        }
        line += "], \"confidence\": " + number(page->confidence, 3);
    } else {
        line += ", \"found\": false";
    }
    line += ", \"ms\": " + number(ms, 2) + "}";
    return line;
}

} // namespace pagedetect
