/*
 * Decodes UTF-8 strictly, one character per step. Both whole-text loops pass the step the bytes
 * still left and advance by the length it reports. On length 0 they emit one U+FFFD and move a
 * single byte, so they end on malformed input too.
 */
#include "utf8.h"

namespace utf8 {

Step next(const unsigned char* s, std::size_t left)
{
    const unsigned char c = s[0];
    if (c < 0x80)
        return { c, 1 };
    std::size_t length;
    char32_t code;
    // 0xC0 and 0xC1 could only start overlong forms, 0xF5 and above codes beyond U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return { replacement, 0 };
    }
    // Must precede the loop, which would otherwise read past the end of a truncated sequence.
    if (length > left)
        return { replacement, 0 };
    for (std::size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return { replacement, 0 };
        // E2 82 AC builds 0x2, 0x82, then 0x20AC.
        code = (code << 6) | (s[i] & 0x3F);
    }
    // Two-byte forms need no test: a lead of at least 0xC2 gives 0x80 or more.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return { replacement, 0 };
    return { code, length };
}

std::string repaired(const char* text, std::size_t length)
{
    std::string out;
    out.reserve(length);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < length;) {
        const Step step = next(s + i, length - i);
        if (step.length == 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD
            // Skipping just one byte keeps a valid character after a bad lead: E2 41 becomes
            // U+FFFD, then A.
            ++i;
        } else {
            out.append(text + i, step.length);
            i += step.length;
        }
    }
    return out;
}

std::vector<char32_t> decode(const std::string& text)
{
    std::vector<char32_t> out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const Step step = next(s + i, text.size() - i);
        out.push_back(step.code);
        i += step.length ? step.length : 1;
    }
    return out;
}

} // namespace utf8
