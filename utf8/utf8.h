#ifndef FOLIUM_UTF8_H
#define FOLIUM_UTF8_H

// The one UTF-8 decoder of the tree: the journal's texts, the watermark's characters,
// the bridge's console lines.

#include <cstddef>
#include <string>
#include <vector>

namespace utf8 {

// The character that starts at s (of at most `left` bytes, left > 0), and its length
// in bytes. Length 0 when the byte starts no valid sequence: a stray continuation byte,
// an overlong form, a surrogate, a code beyond U+10FFFF, or a sequence cut short.
struct Step
{
    char32_t code;
    std::size_t length;
};
Step next(const unsigned char* s, std::size_t left);

constexpr char32_t replacement = 0xFFFD;

// The text with each byte that starts no valid sequence replaced by U+FFFD.
std::string repaired(const char* text, std::size_t length);
// Its characters, in the same way.
std::vector<char32_t> decode(const std::string& text);

} // namespace utf8

#endif // FOLIUM_UTF8_H
