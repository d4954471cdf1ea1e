#include "detectionline.h"

#include "jsonline.h"

#include <cstdio>

namespace pagedetect {

namespace {

std::string number(double v, const char* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, v);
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
            line += "[" + number(page->quad[i].x, "%.1f") + ", " + number(page->quad[i].y, "%.1f") + "]";
        }
        line += "], \"confidence\": " + number(page->confidence, "%.3f");
    } else {
        line += ", \"found\": false";
    }
    line += ", \"ms\": " + number(ms, "%.2f") + "}";
    return line;
}

} // namespace pagedetect
