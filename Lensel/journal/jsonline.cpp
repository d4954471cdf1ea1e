/*
 * Collects the parts of one journal line as JSON values and turns them into text at the end. The
 * adders append to the argument array or set a named field and return the object, so calls chain
 * and arguments keep the order they were added in. finish joins the call's name, arguments, status
 * and fields, and oneLine brings the library's output down to a single line. Text values pass
 * through utf8::repaired before they become JSON strings. quote stands apart and uses none of the
 * collected state.
 */
#include "jsonline.h"

#include "utf8.h"

#include <cstdio>
#include <cstring>

namespace lensel {

namespace {

std::string address(const void* pointer)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", pointer);
    return buf;
}

// The bytes of a bool field as stored, so that an odd byte value reads without harm.
bool flag(const IMAGEPARAM& p, size_t offset)
{
    unsigned char b = 0;
    std::memcpy(&b, reinterpret_cast<const unsigned char*>(&p) + offset, 1);
    return b != 0;
}

// The journal's spacing, {"call": "X", "args": [1, 2]}: at indent 0 the library writes
// ": " after a key and a newline after every opening bracket and element. A raw
// newline stands nowhere else (those in strings are escaped), so each becomes the
// space after a comma, or nothing.
std::string oneLine(const nlohmann::ordered_json& json)
{
    // The replace handler keeps dump from throwing on invalid UTF-8; field names get here without
    // passing through utf8::repaired.
    const std::string pretty = json.dump(0, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string out;
    out.reserve(pretty.size());
    for (const char c : pretty) {
        // For arguments 1 and 2 the newlines after "[" and after "2" are dropped and the one after
        // "1," becomes a space, which leaves [1, 2].
        if (c != '\n')
            out += c;
        else if (!out.empty() && out.back() == ',')
            out += ' ';
    }
    return out;
}

} // namespace

JsonLine::Json JsonLine::text(const char* text)
{
    // Invalid bytes become U+FFFD one by one, as the journal always wrote them.
    return text ? Json(utf8::repaired(text, std::strlen(text))) : Json(nullptr);
}

JsonLine::JsonLine(const char* call)
    : m_call(text(call))
{
}

JsonLine& JsonLine::arg(int64_t value)
{
    m_args.push_back(value);
    return *this;
}

JsonLine& JsonLine::argNull()
{
    m_args.push_back(nullptr);
    return *this;
}

JsonLine& JsonLine::argOut(const int64_t* value)
{
    // The value is read now, not in finish, so the journaled call must already have filled it.
    return value ? arg(*value) : argNull();
}

JsonLine& JsonLine::argText(const char* value)
{
    m_args.push_back(text(value));
    return *this;
}

JsonLine& JsonLine::argPointer(const void* pointer)
{
    // Null is caught here because what printf writes for a null %p differs between platforms.
    m_args.push_back(pointer ? Json(address(pointer)) : Json(nullptr));
    return *this;
}

JsonLine& JsonLine::argParam(const IMAGEPARAM& p)
{
    Json mp4 = Json::array();
    // Two numbers in braces make an inner array, so each point is written as [x, y].
    for (const MPoint& point : p.mp4)
        mp4.push_back({ point.x, point.y });
    const auto boolean = [&p](size_t offset) { return flag(p, offset); };
    Json param = Json::object();
    param["nCropType"] = p.nCropType;
    param["mp4"] = mp4;
    param["bIsTextEn"] = boolean(offsetof(IMAGEPARAM, bIsTextEn));
    param["nRotate"] = p.nRotate;
    param["nColorType"] = p.nColorType;
    param["bIsWater"] = boolean(offsetof(IMAGEPARAM, bIsWater));
    param["bIsWaterImage"] = boolean(offsetof(IMAGEPARAM, bIsWaterImage));
    param["szWaterImagePath"] = text(p.szWaterImagePath);
    param["x"] = p.x;
    param["y"] = p.y;
    param["nR"] = p.nR;
    param["nG"] = p.nG;
    param["nB"] = p.nB;
    param["nFont"] = p.nFont;
    param["szWaterContent"] = text(p.szWaterContent);
    // Only the address is written; the bytes behind it are not read.
    param["buffer"] = p.buffer ? Json(address(p.buffer)) : Json(nullptr);
    param["nWidth"] = p.nWidth;
    param["nHeight"] = p.nHeight;
    param["nSize"] = p.nSize;
    param["bColorBlance"] = boolean(offsetof(IMAGEPARAM, bColorBlance));
    param["bRedEn"] = boolean(offsetof(IMAGEPARAM, bRedEn));
    param["bInverse"] = boolean(offsetof(IMAGEPARAM, bInverse));
    param["bColorDropOut"] = boolean(offsetof(IMAGEPARAM, bColorDropOut));
    param["bNoise"] = boolean(offsetof(IMAGEPARAM, bNoise));
    param["bFillBorder"] = boolean(offsetof(IMAGEPARAM, bFillBorder));
    param["bRemoveFinger"] = boolean(offsetof(IMAGEPARAM, bRemoveFinger));
    param["bAutoCampture"] = boolean(offsetof(IMAGEPARAM, bAutoCampture));
    m_args.push_back(std::move(param));
    return *this;
}

JsonLine& JsonLine::field(const char* name, const int64_t* value)
{
    // Setting a name again replaces its value but keeps its first place in the line.
    m_fields[name] = value ? Json(*value) : Json(nullptr);
    return *this;
}

JsonLine& JsonLine::field(const char* name, double value)
{
    // JSON has no NaN or infinity; the library writes either as null.
    m_fields[name] = value;
    return *this;
}

JsonLine& JsonLine::why(int code, const std::string& text)
{
    Json why = Json::object();
    why["errno"] = code;
    why["text"] = utf8::repaired(text.data(), text.size());
    m_fields["why"] = std::move(why);
    return *this;
}

std::string JsonLine::finish(int64_t status) const
{
    Json line = Json::object();
    line["call"] = m_call;
    line["args"] = m_args;
    line["status"] = status;
    // A field named call, args or status would replace that value in place rather than follow the
    // status.
    for (const auto& [name, value] : m_fields.items())
        line[name] = value;
    return oneLine(line) + "\n";
}

std::string JsonLine::quote(const char* text)
{
    return quote(text, text ? std::strlen(text) : 0);
}

std::string JsonLine::quote(const char* text, size_t length)
{
    // This dump is strict and throws on invalid UTF-8, so the repair has to come first. The result
    // includes the surrounding quotes.
    return Json(utf8::repaired(text, length)).dump();
}

} // namespace lensel
