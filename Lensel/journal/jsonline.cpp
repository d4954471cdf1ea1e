#include "jsonline.h"

#include <cstdio>
#include <cstring>

namespace lensel {

namespace {

// Length of the valid UTF-8 sequence starting at s (at most n bytes), or 0.
size_t utf8Length(const unsigned char* s, size_t n)
{
    const unsigned char c = s[0];
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (len > n)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// The bytes of a bool field as stored, so that an odd byte value reads without harm.
bool flag(const IMAGEPARAM& p, size_t offset)
{
    unsigned char b = 0;
    std::memcpy(&b, reinterpret_cast<const unsigned char*>(&p) + offset, 1);
    return b != 0;
}

} // namespace

JsonLine::JsonLine(const char* call)
{
    m_line = "{\"call\": " + quote(call) + ", \"args\": [";
}

void JsonLine::separator()
{
    if (!m_first)
        m_line += ", ";
    m_first = false;
}

JsonLine& JsonLine::arg(int64_t value)
{
    separator();
    m_line += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::argNull()
{
    separator();
    m_line += "null";
    return *this;
}

JsonLine& JsonLine::argOut(const int64_t* value)
{
    return value ? arg(*value) : argNull();
}

JsonLine& JsonLine::argText(const char* text)
{
    if (!text)
        return argNull();
    separator();
    m_line += quote(text);
    return *this;
}

JsonLine& JsonLine::argPointer(const void* pointer)
{
    if (!pointer)
        return argNull();
    separator();
    char buf[32];
    std::snprintf(buf, sizeof buf, "\"%p\"", pointer);
    m_line += buf;
    return *this;
}

JsonLine& JsonLine::argParam(const IMAGEPARAM& p)
{
    separator();
    auto num = [](const char* name, int64_t v) { return "\"" + std::string(name) + "\": " + std::to_string(v); };
    auto boolean = [&p](const char* name, size_t offset) {
        return "\"" + std::string(name) + "\": " + (flag(p, offset) ? "true" : "false");
    };
    auto text = [](const char* name, const char* v) {
        return "\"" + std::string(name) + "\": " + (v ? quote(v) : std::string("null"));
    };
    std::string mp4 = "\"mp4\": [";
    for (int i = 0; i < 4; ++i)
        mp4 += (i ? ", [" : "[") + std::to_string(p.mp4[i].x) + ", " + std::to_string(p.mp4[i].y) + "]";
    mp4 += "]";
    char buffer[32] = "null";
    if (p.buffer)
        std::snprintf(buffer, sizeof buffer, "\"%p\"", static_cast<const void*>(p.buffer));

    m_line += "{" + num("nCropType", p.nCropType) + ", " + mp4 + ", "
        + boolean("bIsTextEn", offsetof(IMAGEPARAM, bIsTextEn)) + ", " + num("nRotate", p.nRotate) + ", "
        + num("nColorType", p.nColorType) + ", " + boolean("bIsWater", offsetof(IMAGEPARAM, bIsWater)) + ", "
        + boolean("bIsWaterImage", offsetof(IMAGEPARAM, bIsWaterImage)) + ", "
        + text("szWaterImagePath", p.szWaterImagePath) + ", " + num("x", p.x) + ", " + num("y", p.y) + ", "
        + num("nR", p.nR) + ", " + num("nG", p.nG) + ", " + num("nB", p.nB) + ", " + num("nFont", p.nFont) + ", "
        + text("szWaterContent", p.szWaterContent) + ", \"buffer\": " + buffer + ", " + num("nWidth", p.nWidth) + ", "
        + num("nHeight", p.nHeight) + ", " + num("nSize", p.nSize) + ", "
        + boolean("bColorBlance", offsetof(IMAGEPARAM, bColorBlance)) + ", "
        + boolean("bRedEn", offsetof(IMAGEPARAM, bRedEn)) + ", " + boolean("bInverse", offsetof(IMAGEPARAM, bInverse))
        + ", " + boolean("bColorDropOut", offsetof(IMAGEPARAM, bColorDropOut)) + ", "
        + boolean("bNoise", offsetof(IMAGEPARAM, bNoise)) + ", "
        + boolean("bFillBorder", offsetof(IMAGEPARAM, bFillBorder)) + ", "
        + boolean("bRemoveFinger", offsetof(IMAGEPARAM, bRemoveFinger)) + ", "
        + boolean("bAutoCampture", offsetof(IMAGEPARAM, bAutoCampture)) + "}";
    return *this;
}

std::string JsonLine::finish(int64_t status) const
{
    return m_line + "], \"status\": " + std::to_string(status) + "}\n";
}

std::string JsonLine::quote(const char* text)
{
    return quote(text, text ? std::strlen(text) : 0);
}

std::string JsonLine::quote(const char* text, size_t length)
{
    std::string out = "\"";
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        const unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20) {
            switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default: {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
            }
            ++i;
        } else {
            const size_t n = utf8Length(s + i, length - i);
            if (n == 0) {
                out += "\xEF\xBF\xBD"; // U+FFFD
                ++i;
            } else {
                out.append(text + i, n);
                i += n;
            }
        }
    }
    out += '"';
    return out;
}

} // namespace lensel
