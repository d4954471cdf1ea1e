/*
 * Small text helpers for the camera options, built on one another: resolutions cuts its list with
 * split, cleans each piece with trimmed and reads both sides with number. Bad input is reported by
 * an empty result or -1, not by an exception.
 */
#include "optiontext.h"

#include "cameraconfig.h"

#include <algorithm>
#include <cstdlib>

namespace lensel::optiontext {

std::string trimmed(const std::string& s)
{
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    size_t from = 0;
    while (true) {
        const size_t at = s.find(sep, from);
        // Empty pieces are kept, so "a;;b" gives three parts and an empty text gives one.
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            break;
        from = at + 1;
    }
    return parts;
}

long number(const std::string& s, long lo, long hi)
{
    // Nine digits at most keep the value within a 32-bit long. Signs and inner blanks fail the
    // digit test.
    if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    return v >= lo && v <= hi ? v : -1;
}

std::vector<Resolution> resolutions(const std::string& value)
{
    std::vector<Resolution> list;
    for (const std::string& item : split(value, '/')) {
        const std::string t = trimmed(item);
        const size_t x = t.find_first_of("xX");
        if (x == std::string::npos)
            continue;
        const long w = number(trimmed(t.substr(0, x)), CameraConfig::minSide, CameraConfig::maxSide);
        const long h = number(trimmed(t.substr(x + 1)), CameraConfig::minSide, CameraConfig::maxSide);
        if (w < 0 || h < 0)
            continue;
        const Resolution r { int(w), int(h) };
        // Compared as numbers, so "640x480/0640X480" gives one entry, in the place of the first.
        if (std::find(list.begin(), list.end(), r) == list.end())
            list.push_back(r);
    }
    return list;
}

} // namespace lensel::optiontext
