/*
 * Checks the caller's record, turns it into options and makes the finished pictures from one
 * camera frame. A single still is cropped and turned first and then finished; for a book the whole
 * frame is turned before detection, split into pages, and each page finished by itself. Cropping
 * and turning may hand back the camera's own pixels, so the finishing step copies them before it
 * changes anything in place. Options should be used only after the record has been accepted.
 */
#include "stillprocessor.h"

#include "book/bookstill.h"
#include "book/fingers.h"
#include "colourmode.h"
#include "documentenhancer.h"
#include "watermark.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lensel {

namespace {

// Looks at one raw byte of the record, so any nonzero value counts as set, not just 1.
bool flag(const IMAGEPARAM& p, size_t offset)
{
    unsigned char b = 0;
    std::memcpy(&b, reinterpret_cast<const unsigned char*>(&p) + offset, 1);
    return b != 0;
}

float distance(const cv::Point2f& a, const cv::Point2f& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

// A bad turn is refused before options is touched, but the colour type is checked last, so a false
// result can leave options filled in.
bool StillProcessor::optionsFrom(const IMAGEPARAM& param, StillOptions& options)
{
    if (param.nRotate % 90 != 0 || param.nRotate < -270 || param.nRotate > 630)
        return false;
    options.crop = param.nCropType == 1;
    options.book = param.nCropType == 2;
    options.removeFingers = flag(param, offsetof(IMAGEPARAM, bRemoveFinger));
    // The remainder of a negative number is negative in C++, so 4 is added: -90 gives -1, then 3,
    // which is three turns clockwise. 630 gives 7, then 3.
    options.quarterTurns = ((param.nRotate / 90) % 4 + 4) % 4;
    options.enhance = flag(param, offsetof(IMAGEPARAM, bIsTextEn));
    // Null or empty text switches the watermark off. The next line depends on this, as it builds a
    // string from the pointer only when the flag is set.
    options.watermark = flag(param, offsetof(IMAGEPARAM, bIsWater)) && param.szWaterContent && *param.szWaterContent;
    options.text = options.watermark ? param.szWaterContent : "";
    options.color
        = cv::Scalar(std::clamp(param.nR, 0, 255), std::clamp(param.nG, 0, 255), std::clamp(param.nB, 0, 255));
    options.fontPixels = param.nFont;
    return StillColour::fromColorType(param.nColorType, options.colour);
}

cv::Mat StillProcessor::cropAndTurn(const cv::Mat& rgb, const std::optional<PageQuad>& page, int quarterTurns)
{
    quarterTurns = ((quarterTurns % 4) + 4) % 4;
    if (!page) {
        // The result shares its pixels with rgb here; whoever draws on it must copy it first.
        if (quarterTurns == 0)
            return rgb;
        cv::Mat turned;
        // Entry 0 only fills the place of no turn, which has returned above.
        const int codes[] = { 0, cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180, cv::ROTATE_90_COUNTERCLOCKWISE };
        cv::rotate(rgb, turned, codes[quarterTurns]);
        return turned;
    }
    const PageQuad& q = *page;
    // The longer of two opposite sides sets the size, so the nearer edge of a tilted page keeps
    // its detail. Corners are pixel centres, hence the + 1: from 0 to 99 is a distance of 99 but
    // 100 pixels.
    const int cw = std::max(1, int(std::lround(std::max(distance(q[0], q[1]), distance(q[3], q[2])))) + 1);
    const int ch = std::max(1, int(std::lround(std::max(distance(q[0], q[3]), distance(q[1], q[2])))) + 1);
    const bool sideways = quarterTurns % 2 == 1;
    const int ow = sideways ? ch : cw;
    const int oh = sideways ? cw : ch;
    // The output's corners clockwise from its top-left; page corner i lands on output
    // corner i + quarterTurns, which is the turn folded into the perspective warp.
    const cv::Point2f out[4]
        = { { 0.f, 0.f }, { float(ow - 1), 0.f }, { float(ow - 1), float(oh - 1) }, { 0.f, float(oh - 1) } };
    cv::Point2f src[4];
    cv::Point2f dst[4];
    // After one clockwise turn the page's top-left lands top-right, and its bottom-left (3) wraps
    // round to the top-left (0).
    for (int i = 0; i < 4; ++i) {
        src[i] = q[size_t(i)];
        dst[i] = out[(i + quarterTurns) % 4];
    }
    cv::Mat result;
    cv::warpPerspective(rgb, result, cv::getPerspectiveTransform(src, dst), cv::Size(ow, oh), cv::INTER_LINEAR,
                        cv::BORDER_REPLICATE);
    return result;
}

namespace {

// Optimisation, watermark and colour mode, on a picture of its own (not the camera's).
cv::Mat finish(cv::Mat still, const cv::Mat& camera, const StillOptions& options)
{
    // Enhancement and watermark write into the picture they are given. An equal data pointer means
    // it is still the camera's buffer, which must stay unchanged; otherwise the copy is saved.
    if ((options.enhance || options.watermark) && still.data == camera.data)
        still = still.clone();
    if (options.enhance)
        DocumentEnhancer::apply(still);
    if (options.watermark)
        Watermark::draw(still, options.text, options.color, options.fontPixels);
    // Comes last so that the watermark, drawn in colour, is converted along with the page.
    return StillColour::apply(still, options.colour);
}

} // namespace

cv::Mat StillProcessor::process(const cv::Mat& rgb, const StillOptions& options)
{
    std::optional<PageQuad> page;
    if (options.crop) {
        // Without a finding that is sure enough, page stays empty and the full picture is turned
        // instead of being cropped on a guess.
        if (const std::optional<PageFinding> found = PageDetector::detect(rgb); PageDetector::sureEnough(found))
            page = found->quad;
    }
    cv::Mat still = cropAndTurn(rgb, page, options.quarterTurns);
    if (page && options.removeFingers)
        Fingers::remove(still, PageRegion { *page, {} });
    return finish(std::move(still), rgb, options);
}

// Takes any finding, without the sureness test that process applies. The gutter is set only for a
// spread; with no finding the layout keeps its defaults.
BookLayout StillProcessor::bookLayout(const cv::Mat& rgb)
{
    BookLayout layout;
    if (const std::optional<PageFinding> found = PageDetector::detect(rgb)) {
        layout.outline = found->quad;
        if (found->kind == PageKind::Spread)
            layout.gutter = Gutter { found->gutter[0], found->gutter[1] };
    }
    return layout;
}

std::vector<cv::Mat> StillProcessor::pages(const cv::Mat& rgb, const StillOptions& options)
{
    if (!options.book)
        return { process(rgb, options) };
    // Left and right as the user sees the book: turned first.
    const cv::Mat upright = cropAndTurn(rgb, std::nullopt, options.quarterTurns);
    std::vector<cv::Mat> out;
    // The turn is already in upright and is not applied again. Passing rgb lets finish notice a
    // page that still shares the camera's pixels, which can happen when no turn was asked for.
    for (BookStill::Page& page : BookStill::pages(upright, bookLayout(upright), options.removeFingers))
        out.push_back(finish(std::move(page.picture), rgb, options));
    return out;
}

} // namespace lensel
