#include "textlines.h"

#include <leptonica/allheaders.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace lensel {

namespace {

// Leptonica reports what it cannot do on standard error; here a page without lines is
// an answer, not an error.
const bool g_quietLeptonica = [] {
    setMsgSeverity(L_SEVERITY_NONE);
    return true;
}();

struct PixDeleter
{
    void operator()(PIX* p) const { pixDestroy(&p); }
};
struct PtaaDeleter
{
    void operator()(PTAA* p) const { ptaaDestroy(&p); }
};

std::unique_ptr<PIX, PixDeleter> toPix(const cv::Mat& binary)
{
    std::unique_ptr<PIX, PixDeleter> pix(pixCreate(binary.cols, binary.rows, 1));
    if (!pix)
        return pix;
    const int wpl = pixGetWpl(pix.get());
    l_uint32* data = pixGetData(pix.get());
    for (int y = 0; y < binary.rows; ++y) {
        const uchar* src = binary.ptr<uchar>(y);
        l_uint32* line = data + size_t(y) * size_t(wpl);
        for (int x = 0; x < binary.cols; ++x)
            if (src[x])
                line[x >> 5] |= 0x80000000u >> (x & 31);
    }
    return pix;
}

} // namespace

cv::Mat TextLines::ink(const cv::Mat& gray, const cv::Mat& inside)
{
    (void)g_quietLeptonica;
    // Darker than its neighbourhood by a good step: text, not the paper's shading or a
    // light pattern printed under it.
    const int block = std::max(15, (std::min(gray.cols, gray.rows) / 30) | 1);
    cv::Mat binary;
    cv::adaptiveThreshold(gray, binary, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, block, 25);
    if (!inside.empty()) {
        // Not the desk beyond the page's edge, nor the edge itself.
        cv::Mat page;
        cv::erode(inside, page, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
        binary &= page;
    }
    return binary;
}

std::vector<std::vector<cv::Point2f>> TextLines::find(const cv::Mat& gray, const cv::Mat& inside, int minLength)
{
    std::vector<std::vector<cv::Point2f>> lines;
    const cv::Mat binary = ink(gray, inside);
    auto pix = toPix(binary);
    if (!pix)
        return lines;
    std::unique_ptr<PTAA, PtaaDeleter> centres(dewarpGetTextlineCenters(pix.get(), 0));
    if (!centres)
        return lines;
    const int n = ptaaGetCount(centres.get());
    for (int i = 0; i < n; ++i) {
        PTA* pta = ptaaGetPta(centres.get(), i, L_CLONE);
        const int count = ptaGetCount(pta);
        std::vector<cv::Point2f> line;
        line.reserve(size_t(count));
        for (int j = 0; j < count; ++j) {
            l_float32 x = 0, y = 0;
            ptaGetPt(pta, j, &x, &y);
            line.emplace_back(x, y);
        }
        ptaDestroy(&pta);
        if (line.size() < 2)
            continue;
        std::sort(line.begin(), line.end(), [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
        if (line.back().x - line.front().x >= float(minLength))
            lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace lensel
