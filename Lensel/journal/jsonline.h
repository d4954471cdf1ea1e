#ifndef LENSEL_JSONLINE_H
#define LENSEL_JSONLINE_H

#include "datatype.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace lensel {

// Builds one journal line: {"call": NAME, "args": [...], "status": N}, and any fields
// that follow the status.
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
    // A field after the status: the value, or null for a null pointer.
    JsonLine& field(const char* name, const int64_t* value);
    JsonLine& field(const char* name, double value);
    // Why the call failed: {"errno": N, "text": "..."}.
    JsonLine& why(int code, const std::string& text);

    // The whole line, ending in a newline.
    std::string finish(int64_t status) const;

    // A JSON string literal of UTF-8 text: quotes, backslashes and control characters
    // escaped, invalid byte sequences replaced by U+FFFD.
    static std::string quote(const char* text, size_t length);
    static std::string quote(const char* text);

private:
    // Keys in the order given.
    using Json = nlohmann::ordered_json;

    static Json text(const char* text);

    Json m_call;
    Json m_args = Json::array();
    Json m_fields = Json::object();
};

} // namespace lensel

#endif // LENSEL_JSONLINE_H
