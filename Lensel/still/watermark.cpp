/*
 * Writes one line of UTF-8 text into the bottom-right corner of an 8-bit three-channel picture,
 * changing its pixels in place. Watermark::draw decodes the text, has layOut render its glyphs
 * with faces from FontSet, repeats that at smaller sizes while the line does not fit, then blends
 * the glyphs one by one along a moving pen. When no font can be opened, drawFallback takes over.
 * The font list and the opened faces are shared by the whole process, so draw holds FontSet's
 * mutex from its first face lookup until it returns.
 */
#include "watermark.h"

#include "utf8.h"

#include <opencv2/imgproc.hpp>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace lensel {

namespace {

constexpr int kDefaultPixels = 20;
constexpr int kMaxPixels = 2000;
constexpr int kMinPixels = 6; // smaller than this a text no longer reads

// The fonts to draw with: fontconfig's sans-serif choices for Chinese, best first,
// opened as they are needed. Guarded by its own mutex (FreeType faces are not
// thread-safe).
class FontSet
{
public:
    static FontSet& instance()
    {
        // Built on first use and kept until the process ends, so the list of fonts is read once.
        static FontSet set;
        return set;
    }

    // Locked by the caller, not by the methods below: a returned face stays shared, and its size
    // and glyph slot change with later calls.
    std::mutex mutex;

    bool ready() const { return m_library && m_fonts; }

    // A face that has the character, sized; or null.
    FT_Face faceFor(char32_t cp, int pixels)
    {
        if (!ready())
            return nullptr;
        for (int i = 0; i < m_fonts->nfont; ++i) {
            FcCharSet* chars = nullptr;
            // The pattern's character set rules a font out without opening its file. A pattern
            // that has no such set is still opened, and the face itself decides.
            if (FcPatternGetCharSet(m_fonts->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch
                && !FcCharSetHasChar(chars, cp))
                continue;
            FT_Face face = open(i);
            if (face && FT_Get_Char_Index(face, cp) != 0) {
                // Set on every lookup, because a cached face keeps the size of its last use.
                FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
                return face;
            }
        }
        return nullptr;
    }

    // The first font that opens, whatever characters it has. It gives the line its height, and a
    // null here sends draw to the fallback.
    FT_Face primary(int pixels)
    {
        if (!ready())
            return nullptr;
        for (int i = 0; i < m_fonts->nfont; ++i) {
            if (FT_Face face = open(i)) {
                FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
                return face;
            }
        }
        return nullptr;
    }

private:
    FontSet()
    {
        if (FT_Init_FreeType(&m_library) != 0) {
            m_library = nullptr;
            return;
        }
        m_config = FcInitLoadConfigAndFonts();
        if (!m_config)
            return;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn"));
        FcConfigSubstitute(m_config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        // FcTrue trims the list: a font that adds no characters to those before it is dropped.
        m_fonts = FcFontSort(m_config, pattern, FcTrue, nullptr, &result);
        FcPatternDestroy(pattern);
    }

    ~FontSet()
    {
        // Faces go before the library that owns them; FT_Done_FreeType would free them too, and
        // closing them afterwards would touch freed memory.
        for (auto& entry : m_faces) {
            if (entry.second)
                FT_Done_Face(entry.second);
        }
        if (m_fonts)
            FcFontSetDestroy(m_fonts);
        if (m_config)
            FcConfigDestroy(m_config);
        if (m_library)
            FT_Done_FreeType(m_library);
    }

    // Opens the i-th font once. A failure is remembered as null, so a bad file is not tried again
    // for every character.
    FT_Face open(int i)
    {
        auto it = m_faces.find(i);
        if (it != m_faces.end())
            return it->second;
        FT_Face face = nullptr;
        FcChar8* file = nullptr;
        // Which face of a collection file to open; stays 0 when the pattern does not say.
        int index = 0;
        if (FcPatternGetString(m_fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(m_fonts->fonts[i], FC_INDEX, 0, &index);
            if (FT_New_Face(m_library, reinterpret_cast<const char*>(file), index, &face) != 0)
                face = nullptr;
        }
        m_faces.emplace(i, face);
        return face;
    }

    FT_Library m_library = nullptr;
    FcConfig* m_config = nullptr;
    FcFontSet* m_fonts = nullptr;
    std::map<int, FT_Face> m_faces;
};

struct Glyph
{
    // Empty for a blank such as a space, which then only moves the pen.
    cv::Mat alpha; // CV_8U coverage
    int left = 0; // from the pen position
    int top = 0; // above the baseline
    int advance = 0;
};

void blend(cv::Mat& rgb, const Glyph& g, int penX, int baseline, const cv::Scalar& color)
{
    const int x0 = penX + g.left;
    const int y0 = baseline - g.top;
    for (int y = 0; y < g.alpha.rows; ++y) {
        const int ty = y0 + y;
        if (ty < 0 || ty >= rgb.rows)
            continue;
        const uchar* a = g.alpha.ptr<uchar>(y);
        uchar* px = rgb.ptr<uchar>(ty);
        for (int x = 0; x < g.alpha.cols; ++x) {
            const int tx = x0 + x;
            if (tx < 0 || tx >= rgb.cols || a[x] == 0)
                continue;
            const int k = a[x];
            // Weighted by coverage, with 127 added to round to nearest: 200 under colour 0 at
            // coverage 128 gives (200 * 127 + 127) / 255 = 100. Full coverage gives the colour
            // exactly.
            for (int c = 0; c < 3; ++c)
                px[3 * tx + c] = uchar((px[3 * tx + c] * (255 - k) + int(color[c]) * k + 127) / 255);
        }
    }
}

// Without usable fonts: the ASCII part with OpenCV's own stroke font.
void drawFallback(cv::Mat& rgb, const std::vector<char32_t>& text, const cv::Scalar& color, int pixels)
{
    std::string ascii;
    // One question mark for each character outside printable ASCII, not for each of its UTF-8
    // bytes.
    for (char32_t cp : text)
        ascii += cp >= 0x20 && cp < 0x7F ? char(cp) : '?';
    int base = 0;
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    const double unit = cv::getTextSize("Hg", font, 1.0, 1, &base).height + base;
    double scale = pixels / unit;
    int thickness = std::max(1, pixels / 12);
    cv::Size sz = cv::getTextSize(ascii, font, scale, thickness, &base);
    int m = Watermark::margin(pixels);
    // Too big for the picture: scaled down into the corner, as the font path does.
    const double room = std::min(double(rgb.cols) / (sz.width + 2 * m), double(rgb.rows) / (sz.height + base + 2 * m));
    if (room < 1.0 && pixels > kMinPixels) {
        pixels = std::max(kMinPixels, int(pixels * room));
        scale = pixels / unit;
        thickness = std::max(1, pixels / 12);
        sz = cv::getTextSize(ascii, font, scale, thickness, &base);
        m = Watermark::margin(pixels);
    }
    cv::putText(rgb, ascii, cv::Point(std::max(0, rgb.cols - m - sz.width), rgb.rows - m - base), font, scale, color,
                thickness, cv::LINE_AA);
}

// The text set at one size: its glyphs and how much room it takes.
struct Line
{
    std::vector<Glyph> glyphs;
    int width = 0;
    int ascent = 0;
    int descent = 0;
    int margin = 0;

    int outerWidth() const { return width + 2 * margin; }
    int outerHeight() const { return ascent + descent + 2 * margin; }
};

bool fits(const Line& line, const cv::Mat& rgb)
{
    return line.outerWidth() <= rgb.cols && line.outerHeight() <= rgb.rows;
}

Line layOut(FontSet& fonts, const std::vector<char32_t>& cps, int pixels)
{
    Line line;
    line.margin = Watermark::margin(pixels);
    if (FT_Face primary = fonts.primary(pixels)) {
        // FreeType's metrics are in 1/64 pixel, and the descender is negative below the baseline:
        // 1216 becomes an ascent of 19, -320 a descent of 5.
        line.ascent = int(primary->size->metrics.ascender >> 6);
        line.descent = int(-primary->size->metrics.descender >> 6);
    }
    for (char32_t cp : cps) {
        // Line breaks and tabs become spaces, so the text stays on one line.
        if (cp < 0x20)
            cp = ' ';
        FT_Face face = fonts.faceFor(cp, pixels);
        if (!face)
            face = fonts.faceFor(0xFFFD, pixels);
        if (!face || FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        Glyph g;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.advance = int(slot->advance.x >> 6);
        const FT_Bitmap& bm = slot->bitmap;
        // The copy is needed because the face's slot is overwritten by the next character loaded
        // from it.
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.width > 0 && bm.rows > 0)
            cv::Mat(int(bm.rows), int(bm.width), CV_8U, bm.buffer, size_t(bm.pitch)).copyTo(g.alpha);
        // The sum of the advances, the same steps by which draw moves the pen; there is no
        // kerning.
        line.width += g.advance;
        line.glyphs.push_back(std::move(g));
    }
    return line;
}

} // namespace

int Watermark::margin(int fontPixels)
{
    // Half the font size, but at least 4: 20 gives 10, and 6 gives 4 rather than 3.
    return std::max(4, fontPixels / 2);
}

void Watermark::draw(cv::Mat& rgb, const std::string& text, const cv::Scalar& color, int fontPixels)
{
    if (rgb.empty() || rgb.type() != CV_8UC3 || text.empty())
        return;
    int pixels = fontPixels > 0 ? std::min(fontPixels, kMaxPixels) : kDefaultPixels;
    const std::vector<char32_t> cps = utf8::decode(text);

    FontSet& fonts = FontSet::instance();
    std::lock_guard<std::mutex> lock(fonts.mutex);
    if (!fonts.primary(pixels)) {
        drawFallback(rgb, cps, color, pixels);
        return;
    }
    Line line = layOut(fonts, cps, pixels);
    // Too big for the picture: smaller until the whole text fits into the corner, margins
    // included (a few rounds: the width follows the size nearly in proportion).
    for (int round = 0; round < 6 && !fits(line, rgb) && pixels > kMinPixels; ++round) {
        const double scale = std::min(double(rgb.cols) / line.outerWidth(), double(rgb.rows) / line.outerHeight());
        pixels = std::max(kMinPixels, std::min(pixels - 1, int(pixels * scale)));
        line = layOut(fonts, cps, pixels);
    }

    // Bottom-right corner, a margin in from both edges; a text that is too wide even at
    // the smallest size starts at the left margin and is cut at the right edge.
    int pen = std::max(line.margin, rgb.cols - line.margin - line.width);
    // Leaves room below for the descenders: height 480, margin 10 and descent 5 put the baseline
    // at 465.
    const int baseline = rgb.rows - line.margin - line.descent;
    for (const Glyph& g : line.glyphs) {
        blend(rgb, g, pen, baseline, color);
        pen += g.advance;
    }
}

} // namespace lensel
