#include "consoletext.h"

#include <cstdio>
#include <cstring>

namespace {

// Length of the valid UTF-8 sequence at `s` (of at most `left` bytes), or 0.
std::size_t utf8Length(const unsigned char* s, std::size_t left)
{
    std::size_t length;
    unsigned min;
    if (s[0] < 0x80)
        return 1;
    if ((s[0] & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
    } else if ((s[0] & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
    } else if ((s[0] & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (length > left)
        return 0;
    unsigned code = s[0] & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (s[i] & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (code < min || code > 0x10FFFF || surrogate)
        return 0;
    if (code >= 0x80 && code <= 0x9F)
        return 0; // C1 controls: some terminals take U+009B as the start of a sequence
    return length;
}

void escape(std::string& out, unsigned char byte)
{
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    out += hex;
}

} // namespace

std::string consoleText(const char* text)
{
    if (!text)
        return "(null)";
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const std::size_t size = std::strlen(text);
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size;) {
        const std::size_t n = utf8Length(s + i, size - i);
        if (n == 0 || (n == 1 && (s[i] < 0x20 || s[i] == 0x7F))) {
            escape(out, s[i]);
            ++i;
            continue;
        }
        out.append(text + i, n);
        i += n;
    }
    return out;
}
