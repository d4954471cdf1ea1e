#ifndef LENSEL_JSONLINE_H
#define LENSEL_JSONLINE_H

#include "datatype.h"

#include <cstdint>
#include <string>

namespace lensel {

// Builds one journal line: {"call": NAME, "args": [...], "status": N}.
class JsonLine
{
public:
    explicit JsonLine(const char* call);

    JsonLine& arg(int64_t value);
    JsonLine& argNull();
    // An out-parameter: the value the call left there, or null for a null pointer.
    JsonLine& argOut(const int64_t* value);
    // NUL-terminated UTF-8 text, or null.
    JsonLine& argText(const char* text);
    // A pointer given only as an address: "0x..." or null.
    JsonLine& argPointer(const void* pointer);
    JsonLine& argParam(const IMAGEPARAM& param);

    // The whole line, ending in a newline.
    std::string finish(int64_t status) const;

    // A JSON string literal of UTF-8 text: quotes, backslashes and control characters
    // escaped, invalid byte sequences replaced by U+FFFD.
    static std::string quote(const char* text, size_t length);
    static std::string quote(const char* text);

private:
    void separator();

    std::string m_line;
    bool m_first = true;
};

} // namespace lensel

#endif // LENSEL_JSONLINE_H
