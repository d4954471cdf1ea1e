#include "deviceoptions.h"

#include "optiontext.h"

namespace lensel {

namespace {

// The value of "name=value", or false when the option has another name.
bool valueOf(const std::string& option, const char* name, std::string& value)
{
    const std::string prefix = std::string(name) + "=";
    if (option.rfind(prefix, 0) != 0)
        return false;
    value = optiontext::trimmed(option.substr(prefix.size()));
    return true;
}

} // namespace

bool DeviceOptions::damaged(uint64_t n) const
{
    // Spread evenly: frame n is damaged when the running share of damage passes a whole frame.
    if (n == 0 || damagePercent <= 0)
        return false;
    const auto p = uint64_t(damagePercent);
    return n * p / 100 != (n - 1) * p / 100;
}

bool parseDeviceOption(const std::string& option, DeviceOptions& options)
{
    std::string value;
    if (valueOf(option, "mjpg", value) || valueOf(option, "yuyv", value)) {
        std::vector<Resolution> list = optiontext::resolutions(value);
        if (list.empty())
            return false;
        (option[0] == 'm' ? options.mjpgSizes : options.yuyvSizes) = std::move(list);
        return true;
    }
    if (valueOf(option, "damage", value)) {
        const long percent = optiontext::number(value, 0, 100);
        if (percent < 0)
            return false;
        options.damagePercent = int(percent);
        return true;
    }
    if (valueOf(option, "stall", value)) {
        const long frames = optiontext::number(value, 1, 999999999);
        if (frames < 0)
            return false;
        options.stallAfter = frames;
        return true;
    }
    return false;
}

} // namespace lensel
