// The one UTF-8 decoder: what is a character, and what becomes U+FFFD, byte by byte.
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One input and the exact code points it must give; the first field labels a failure.
struct Case
{
    const char* what;
    std::string bytes;
    std::vector<char32_t> codes;
};

// A bad sequence gives one U+FFFD for each of its bytes, not one for the whole: e6 b0 before z
// gives two, and z survives. The first row passes its length because it contains a zero byte.
const std::vector<Case> kCases = {
    { "ASCII and controls", std::string("a\0\x1f\x7f", 4), { 'a', 0, 0x1F, 0x7F } },
    { "two, three and four bytes", "\xc3\xa9\xe6\x96\x87\xf0\x9f\x93\x84", { 0xE9, 0x6587, 0x1F4C4 } },
    { "the edges", "\xc2\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf", { 0x80, 0xFFFF, 0x10FFFF } },
    { "overlong forms, each byte", "\xc0\xaf\xe0\x80\xaf", { 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD } },
    { "a surrogate", "\xed\xa0\x80", { 0xFFFD, 0xFFFD, 0xFFFD } },
    { "beyond U+10FFFF", "\xf4\x90\x80\x80\xf5", { 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD } },
    { "a stray continuation byte", "a\x80z", { 'a', 0xFFFD, 'z' } },
    { "a sequence cut short, then text", "\xe6\xb0z", { 0xFFFD, 0xFFFD, 'z' } },
    { "cut short at the end", "\xe6\xb0", { 0xFFFD, 0xFFFD } },
};

TEST(Utf8, DecodesAndReplacesByteByByte)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8::decode(c.bytes), c.codes);
    }
}

TEST(Utf8, RepairedKeepsValidTextAndReplacesTheRest)
{
    // Two characters of three bytes, a space and two letters make the 9 bytes.
    EXPECT_EQ(utf8::repaired("文档 ok", 9), "文档 ok");
    // The literal is split because b is a hex digit and would be read as part of the \xff escape.
    // Each of the three bad bytes becomes EF BF BD.
    EXPECT_EQ(utf8::repaired("a\xff"
                             "b\xe6\xb0",
                             5),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD");
    // The given length decides where the text ends, not a zero byte.
    EXPECT_EQ(utf8::repaired(std::string("a\0b", 3).c_str(), 3), std::string("a\0b", 3));
    // A null pointer is accepted with length 0.
    EXPECT_EQ(utf8::repaired(nullptr, 0), "");
}

TEST(Utf8, NextGivesTheLengthOfOneCharacter)
{
    const auto* s = reinterpret_cast<const unsigned char*>("\xe6\x96\x87");
    // Called twice on the same pointer: next reads one character and leaves advancing to the
    // caller.
    EXPECT_EQ(utf8::next(s, 3).code, char32_t(0x6587));
    EXPECT_EQ(utf8::next(s, 3).length, 3u);
    EXPECT_EQ(utf8::next(s, 2).length, 0u); // the rest lies beyond what may be read
}

} // namespace
