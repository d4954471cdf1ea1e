#ifndef LENSEL_OPTIONTEXT_H
#define LENSEL_OPTIONTEXT_H

#include "camera/resolution.h"

#include <string>
#include <vector>

namespace lensel {

// The pieces of LENSEL_CAMERAS' syntax that several options share.
namespace optiontext {

std::string trimmed(const std::string& s);
std::vector<std::string> split(const std::string& s, char sep);
// A whole decimal number in [lo, hi], or -1.
long number(const std::string& s, long lo, long hi);
// "WxH/WxH/..." in that order, without repeats; items that are no size within the
// allowed sides are left out.
std::vector<Resolution> resolutions(const std::string& value);

} // namespace optiontext

} // namespace lensel

#endif // LENSEL_OPTIONTEXT_H
