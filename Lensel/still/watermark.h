#ifndef LENSEL_WATERMARK_H
#define LENSEL_WATERMARK_H

#include <opencv2/core.hpp>

#include <string>

namespace lensel {

// The text watermark, drawn in the bottom-right corner; a text too big for the picture
// at its size is drawn smaller, so that the whole of it fits there. Glyphs come from the system's
// fonts through fontconfig and FreeType (Chinese included), so it works in any process
// and on any thread, with or without a GUI.
class Watermark
{
public:
    // text: UTF-8; color: R, G, B; fontPixels: the font's pixel size (20 when not positive).
    static void draw(cv::Mat& rgb, const std::string& text, const cv::Scalar& color, int fontPixels);
    // Distance of the text from the picture's edges.
    static int margin(int fontPixels);
};

} // namespace lensel

#endif // LENSEL_WATERMARK_H
