/*
 * Walks the text with utf8::next(), copying whole valid sequences and having escape() write the
 * other bytes as four characters each.
 */
#include "consoletext.h"

#include "utf8.h"

#include <cstdio>
#include <cstring>

namespace {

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
        const utf8::Step step = utf8::next(s + i, size - i);
        const std::size_t n = step.length;
        // C0, DEL and C1 controls too: some terminals take U+009B as the start of a sequence.
        const bool control = step.code < 0x20 || (step.code >= 0x7F && step.code <= 0x9F);
        // One byte is escaped and passed, so the loop moves on even when n is 0. U+009B, the bytes
        // C2 9B, comes out as \xC2\x9B: the lone 9B left over is not UTF-8.
        if (n == 0 || control) {
            escape(out, s[i]);
            ++i;
            continue;
        }
        out.append(text + i, n);
        i += n;
    }
    return out;
}
