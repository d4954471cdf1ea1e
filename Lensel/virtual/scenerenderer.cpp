/*
 * Paints still scenes for a virtual camera as 8-bit R, G, B images. Each scene starts as a desk,
 * gets its object painted on top and is then darkened by one lighting pass, so the light falls on
 * desk and object alike. The corners stored with a scene are the same ones its object is painted
 * from, in the order TL TR BR BL that the helpers index by. Random choices come from generators
 * with fixed seeds, local to each call, so calls share no changing state. The frame counter is
 * stamped separately, onto a finished frame.
 */
#include "scenerenderer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace lensel {

namespace {

const char* const kWords[]
    = { "the",  "camera",    "document", "page",   "lines",   "of",      "text",   "folium", "capture", "scanner",
        "desk", "paper",     "printed",  "report", "minutes", "meeting", "budget", "review", "and",     "a",
        "for",  "quarterly", "summary",  "notes",  "with",    "signed",  "copy",   "archive" };

// Small deterministic generator, so every run draws the same page.
struct Lcg
{
    // Unsigned, so the multiplication in next() wraps modulo 2^32 by definition.
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after very few steps, and callers take small
        // remainders such as % 4, so the lowest eight are dropped. The result lies in 0 to 2^24 -
        // 1.
        return state >> 8;
    }
};

// Every measure derives from pw and ph, so the layout scales with the page. The seed picks the
// words: the book passes two seeds to get two different pages.
cv::Mat drawPage(int pw, int ph, uint32_t seed = 12345u)
{
    cv::Mat page(ph, pw, CV_8UC3, cv::Scalar(236, 233, 224));
    const cv::Scalar ink(38, 38, 46);
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    const double lineStep = ph / 38.0;
    int base = 0;
    // Text is measured at scale 1 and scaled so that its height is 42% of the line step. A 1520
    // pixel high page has a step of 40 and text about 17 pixels high. The floor of 0.2 applies on
    // tiny pages.
    const double scale = std::max(0.2, (lineStep * 0.42) / cv::getTextSize("Hg", font, 1.0, 1, &base).height);
    const int thickness = std::max(1, int(std::lround(scale * 1.6)));
    const int left = int(pw * 0.10);
    const int right = int(pw * 0.90);

    // Title
    const double titleScale = scale * 1.6;
    cv::putText(page, "QUARTERLY REVIEW", cv::Point(left, int(ph * 0.10)), font, titleScale, ink,
                std::max(1, int(std::lround(titleScale * 1.8))), cv::LINE_AA);

    Lcg rng { seed };
    int y = int(ph * 0.10 + lineStep * 2.0);
    int lineInParagraph = 0;
    while (y < ph * 0.90) {
        const int paragraphLength = 4 + int(rng.next() % 4);
        int x = left;
        const bool lastLine = lineInParagraph == paragraphLength - 1;
        // A paragraph's last line stops at 30% to 79% of the text width. With pw = 1000 the
        // margins are 100 and 900, so it ends between 340 and about 732.
        const int lineEnd = lastLine ? left + int((right - left) * (0.3 + (rng.next() % 50) / 100.0)) : right;
        while (true) {
            const char* word = kWords[rng.next() % (sizeof(kWords) / sizeof(kWords[0]))];
            const cv::Size sz = cv::getTextSize(word, font, scale, thickness, &base);
            // The word that does not fit is dropped, not carried to the next line. x grows with
            // each word drawn, so this test ends the loop.
            if (x + sz.width > lineEnd)
                break;
            cv::putText(page, word, cv::Point(x, y), font, scale, ink, thickness, cv::LINE_AA);
            x += sz.width + int(lineStep * 0.35);
        }
        // y is a text baseline. A paragraph end adds another 0.6 of a step as a gap.
        y += int(lineStep);
        if (lastLine) {
            lineInParagraph = 0;
            y += int(lineStep * 0.6);
        } else {
            ++lineInParagraph;
        }
    }
    return page;
}

// Desk: wood-like grain, drawn small and enlarged; dark wood, or a light grey pad, or
// (white) a white desk top.
cv::Mat drawDesk(Resolution size, bool light, bool white = false)
{
    // A quarter of the size each way means a sixteenth of the pixels to compute, and the linear
    // enlargement below softens the noise. A 1920x1080 frame uses 480x270. The minimum of 8 keeps
    // the small image from being empty.
    const int sw = std::max(8, size.width / 4);
    const int sh = std::max(8, size.height / 4);
    const cv::Vec3d base = white ? cv::Vec3d(234, 233, 229) : light ? cv::Vec3d(206, 203, 194) : cv::Vec3d(78, 64, 52);
    // White takes precedence in the base colour, then shares the weaker grain of the light pad.
    light = light || white;
    cv::Mat small(sh, sw, CV_8UC3);
    Lcg rng { 777u };
    for (int y = 0; y < sh; ++y) {
        auto* row = small.ptr<cv::Vec3b>(y);
        for (int x = 0; x < sw; ++x) {
            // Bands repeat about every 30 small rows, or 120 rows of the frame. The inner sine
            // shifts them by up to 3 radians along x, which makes the grain wavy. The result stays
            // within 0 to 1.
            const double grain = 0.5 + 0.5 * std::sin(y * 0.21 + std::sin(x * 0.013) * 3.0);
            const double noise = (rng.next() % 100) / 100.0;
            // The factor stays below or at about 1, so base is the brightest the desk gets. Light
            // desks vary by 4% and dark wood by 15%: its 78 ranges from about 66 to 78.
            const double v = light ? 0.96 + 0.02 * grain + 0.02 * noise : 0.85 + 0.10 * grain + 0.05 * noise;
            row[x] = cv::Vec3b(cv::saturate_cast<uchar>(base[0] * v), cv::saturate_cast<uchar>(base[1] * v),
                               cv::saturate_cast<uchar>(base[2] * v));
        }
    }
    cv::Mat desk;
    cv::resize(small, desk, cv::Size(size.width, size.height), 0, 0, cv::INTER_LINEAR);
    return desk;
}

// A hand and forearm reaching in from the bottom edge, the fingertips over the page's
// lower right part.
void drawHand(cv::Mat& rgb, const std::array<cv::Point2f, 4>& page)
{
    const cv::Scalar skin(214, 160, 128);
    // A point 72% of the way along the bottom edge from left to right, raised by a tenth of the
    // right edge's length.
    const cv::Point2f tip = page[2] * 0.72f + page[3] * 0.28f + (page[1] - page[2]) * 0.10f;
    // All hand sizes are multiples of this, 9% of the page's bottom edge, so the hand scales with
    // the page. The wrist lies one unit below the frame, so the arm is cut off by the border.
    const float unit = float(cv::norm(page[2] - page[3])) * 0.09f;
    const cv::Point2f wrist(tip.x + unit * 0.8f, float(rgb.rows) + unit);
    const cv::Point2f along = (tip - wrist) / float(cv::norm(tip - wrist));
    const cv::Point2f across(-along.y, along.x);
    // Forearm and palm as one band, narrowing toward the fingers.
    const cv::Point arm[4] = { cv::Point(wrist + across * unit * 1.5f), cv::Point(wrist - across * unit * 1.5f),
                               cv::Point(tip - along * unit * 1.2f - across * unit),
                               cv::Point(tip - along * unit * 1.2f + across * unit) };
    cv::fillConvexPoly(rgb, arm, 4, skin, cv::LINE_AA);
    // The four fingers sit at -0.83, -0.28, 0.27 and 0.82 units across, nearly centred on the
    // palm. Their lengths are 1.1, 1.35, 1.6 and 1.35 units. They start 1.2 units before tip, so
    // the longest passes it by 0.4.
    for (int f = -2; f <= 1; ++f) {
        const cv::Point2f base = tip - along * unit * 1.2f + across * (unit * 0.55f * float(f) + unit * 0.27f);
        const cv::Point2f end = base + along * unit * (1.6f - 0.25f * float(std::abs(f)));
        cv::line(rgb, cv::Point(base), cv::Point(end), skin, std::max(2, int(unit * 0.45f)), cv::LINE_AA);
    }
}

// The corners of a w x h rectangle centred on centre and turned by degrees, TL TR BR BL.
std::array<cv::Point2f, 4> placed(cv::Point2d centre, double w, double h, double degrees, double keystone = 0)
{
    // Image y points down, so positive degrees turn the shape clockwise on screen.
    const double a = degrees * CV_PI / 180.0;
    // keystone shortens only the top edge, half at each end: with w = 1000 and 0.03 it is 970 wide
    // while the bottom stays 1000.
    const cv::Point2d local[4] = {
        { -w / 2 * (1 - keystone), -h / 2 }, { w / 2 * (1 - keystone), -h / 2 }, { w / 2, h / 2 }, { -w / 2, h / 2 }
    };
    std::array<cv::Point2f, 4> out;
    for (size_t i = 0; i < 4; ++i)
        out[i] = cv::Point2f(float(centre.x + local[i].x * std::cos(a) - local[i].y * std::sin(a)),
                             float(centre.y + local[i].x * std::sin(a) + local[i].y * std::cos(a)));
    return out;
}

// A flat picture (a page, a card) laid onto the scene with its corners at dst, warped
// only into its bounding box within the frame.
void paste(cv::Mat& rgb, const cv::Mat& texture, const std::array<cv::Point2f, 4>& dst)
{
    std::vector<cv::Point2f> dstVec(dst.begin(), dst.end());
    // Corners may lie outside the frame, as with the receipt or a filling page. Clipping keeps the
    // rgb(box) view below valid and avoids warping pixels that would not be seen.
    const cv::Rect box = cv::boundingRect(dstVec) & cv::Rect(0, 0, rgb.cols, rgb.rows);
    if (box.area() <= 0)
        return;
    // Listed in the same corner order as dst. A different order would mirror or twist the picture.
    const std::vector<cv::Point2f> src = { { 0.f, 0.f },
                                           { float(texture.cols), 0.f },
                                           { float(texture.cols), float(texture.rows) },
                                           { 0.f, float(texture.rows) } };
    // The warp writes into an image of the box's size, so the corners are shifted to the box's
    // origin. With the box at (100, 50), the corner (130, 90) becomes (30, 40).
    std::vector<cv::Point2f> inBox;
    for (const cv::Point2f& p : dst)
        inBox.push_back(p - cv::Point2f(float(box.x), float(box.y)));
    const cv::Mat m = cv::getPerspectiveTransform(src, inBox);
    cv::Mat warped;
    cv::warpPerspective(texture, warped, m, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    // Outside the texture the warp leaves black, and the mask keeps that from covering the desk.
    // Its edge is not antialiased, because copyTo copies a pixel whole for any nonzero mask value.
    cv::Mat mask(box.size(), CV_8U, cv::Scalar(0));
    std::vector<cv::Point> poly;
    for (const cv::Point2f& p : inBox)
        poly.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
    cv::fillConvexPoly(mask, poly, cv::Scalar(255), cv::LINE_8);
    warped.copyTo(rgb(box), mask);
}

// Its soft shadow on the desk, down and to the right.
void castShadow(cv::Mat& rgb, const std::array<cv::Point2f, 4>& corners, const cv::Scalar& shade)
{
    cv::Point shadow[4];
    // The offset follows the frame size, 24 by 24 pixels at 4000x3000. The whole quadrilateral is
    // filled, so the shadow must be painted before the object, which then leaves only a strip of
    // it visible.
    const cv::Point2f offset(float(0.006 * rgb.cols), float(0.008 * rgb.rows));
    for (size_t i = 0; i < 4; ++i)
        shadow[i] = cv::Point(corners[i] + offset);
    cv::fillConvexPoly(rgb, shadow, 4, shade, cv::LINE_AA);
}

// An open book from above: two pages that curve down into the gutter (so that they look
// shorter there and their lines of text bend), the paper darkening into the fold, and
// the stacked edges of the other pages along both outer sides.
void drawBook(Scene& scene)
{
    cv::Mat& rgb = scene.rgb;
    const double W = rgb.cols, H = rgb.rows;
    // The tighter limit wins: 42% of the frame's width per page, or a page height of 80% of the
    // frame's. At 1920x1080 the height decides, giving pages of about 608x864.
    const double pageW = std::min(0.42 * W, 0.80 * H / 1.42);
    const double pageH = 1.42 * pageW;
    const double stack = 0.025; // of a page's width
    const double dip = 0.07; // the page is this much shorter at the gutter
    const cv::Point2d centre(0.5 * W, 0.52 * H);
    const double a = 2.0 * CV_PI / 180.0, ca = std::cos(a), sa = std::sin(a);
    const int pw = std::max(8, int(pageW)), ph = std::max(8, int(pageH));
    const cv::Mat left = drawPage(pw, ph, 4242u), right = drawPage(pw, ph, 9191u);
    // Half the spread, stacked edges included, so scene.page encloses the stacks as well as the
    // paper.
    const double outer = pageW * (1 + stack);
    scene.page = placed(centre, 2 * outer, pageH, 2.0);
    // Turns a point of the book's own coordinates, with the origin at the middle of the gutter,
    // into a frame position. The pixel loop below applies the inverse.
    const auto toScene = [&](double lx, double ly) {
        return cv::Point2f(float(centre.x + lx * ca - ly * sa), float(centre.y + lx * sa + ly * ca));
    };
    // Both ends are drawn in by dip, matching squeeze at u = 0, so the recorded fold ends where
    // the painted paper does.
    scene.gutter = { toScene(0, -pageH / 2 * (1 - dip)), toScene(0, pageH / 2 * (1 - dip)) };
    scene.spread = true;
    castShadow(rgb, scene.page, cv::Scalar(40, 33, 27));
    std::vector<cv::Point2f> corners(scene.page.begin(), scene.page.end());
    const cv::Rect box = cv::boundingRect(corners) & cv::Rect(0, 0, rgb.cols, rgb.rows);
    // Rows can be painted in parallel because each band writes only its own rows and the two page
    // textures are only read.
    cv::parallel_for_(cv::Range(box.y, box.y + box.height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            auto* row = rgb.ptr<cv::Vec3b>(y);
            for (int x = box.x; x < box.x + box.width; ++x) {
                const double dx = x + 0.5 - centre.x, dy = y + 0.5 - centre.y;
                // Working back from each frame pixel to the book leaves no holes, which painting
                // forward from the texture could.
                const double lx = dx * ca + dy * sa, ly = -dx * sa + dy * ca;
                const double u = std::abs(lx) / pageW; // 0 at the gutter, 1 at the outer edge
                if (u > 1 + stack)
                    continue;
                // Page height relative to the outer edge: 0.93 at the gutter, 0.9825 halfway and 1
                // at the edge. Dividing by it below bends the text lines toward the middle near
                // the fold.
                const double squeeze = 1 - dip * std::pow(1 - std::min(u, 1.0), 2.0);
                const double v = ly / (pageH * squeeze) + 0.5;
                if (v < 0 || v >= 1)
                    continue;
                // Distance past the page's edge is cut into bands 2.5 pixels wide, alternately
                // dark and light. A 608 pixel page has a stack of about 15 pixels, or some six
                // bands.
                if (u > 1) {
                    // The stacked page edges: light paper with thin dark lines.
                    const bool line = int((u - 1) * pageW / 2.5) % 2 == 0;
                    row[x] = line ? cv::Vec3b(168, 162, 150) : cv::Vec3b(214, 208, 196);
                    continue;
                }
                const cv::Mat& page = lx < 0 ? left : right;
                // u grows away from the gutter on both sides, so the left page is read from its
                // right edge backwards. The clamp catches u = 1, which would give column pw.
                const int tx = std::clamp(int((lx < 0 ? 1 - u : u) * pw), 0, pw - 1);
                const int ty = std::clamp(int(v * ph), 0, ph - 1);
                // A narrow dark fold plus a wider, weaker falloff: the paper keeps 43% of its
                // brightness at u = 0, about 95% at 0.2 and nearly all at the outer edge.
                const double shade = 1 - 0.45 * std::exp(-u / 0.04) - 0.12 * std::exp(-u / 0.2);
                const cv::Vec3b& t = page.at<cv::Vec3b>(ty, tx);
                row[x] = cv::Vec3b(cv::saturate_cast<uchar>(t[0] * shade), cv::saturate_cast<uchar>(t[1] * shade),
                                   cv::saturate_cast<uchar>(t[2] * shade));
            }
        }
    });
}

// An ID card held up by a hand that comes in from the right, its thumb across the
// card's right edge.
void drawHeldCard(Scene& scene)
{
    cv::Mat& rgb = scene.rgb;
    const double W = rgb.cols, H = rgb.rows;
    // 1.586 is the width to height ratio of a standard ID-1 card. The card takes at most 52% of
    // the frame's width and 62% of its height; at 1920x1080 the width decides, giving about
    // 998x629.
    const double cw = std::min(0.52 * W, 0.62 * H * 1.586), ch = cw / 1.586;
    const int tw = std::max(16, int(cw)), th = std::max(10, int(ch));
    cv::Mat card(th, tw, CV_8UC3, cv::Scalar(196, 218, 226));
    card(cv::Rect(0, 0, tw, th / 6)).setTo(cv::Scalar(96, 140, 178));
    cv::rectangle(card, cv::Rect(int(tw * 0.06), int(th * 0.28), int(tw * 0.26), int(th * 0.58)),
                  cv::Scalar(122, 104, 92), cv::FILLED);
    // Text scale and stroke width follow the card's height, so the print keeps its proportions at
    // any frame size.
    const double scale = th / 300.0;
    for (int i = 0; i < 6; ++i)
        cv::putText(card, i % 2 ? "SPECIMEN 0123 4567" : "NAME SURNAME",
                    cv::Point(int(tw * 0.38), int(th * (0.34 + 0.1 * i))), cv::FONT_HERSHEY_SIMPLEX, 0.6 * scale,
                    cv::Scalar(40, 44, 60), std::max(1, int(2 * scale)), cv::LINE_AA);
    // Slightly left of the middle, which leaves room for the palm, and turned 5 degrees
    // anticlockwise.
    scene.page = placed({ 0.47 * W, 0.5 * H }, cw, ch, -5.0);
    // The card goes down before the hand, since the thumb has to cover part of it.
    paste(rgb, card, scene.page);
    // The palm beyond the right edge, the thumb reaching onto the card.
    const cv::Scalar skin(214, 160, 128);
    const cv::Point2f edgeMid = (scene.page[1] + scene.page[2]) * 0.5f;
    // A unit vector along the top edge from right to left, so the thumb follows the card's tilt.
    const cv::Point2f inward = (scene.page[0] - scene.page[1]) / float(cv::norm(scene.page[0] - scene.page[1]));
    const float unit = float(ch) * 0.12f;
    // The palm starts 1.5 units outside the card and runs one unit past the frame's right border,
    // so no end of it shows.
    const cv::Point palm[4]
        = { cv::Point(edgeMid + cv::Point2f(unit * 1.5f, -unit * 2.5f)),
            cv::Point(float(W) + unit, edgeMid.y - unit * 3.f), cv::Point(float(W) + unit, edgeMid.y + unit * 4.f),
            cv::Point(edgeMid + cv::Point2f(unit * 1.5f, unit * 3.f)) };
    cv::fillConvexPoly(rgb, palm, 4, skin, cv::LINE_AA);
    const cv::Point2f tipEnd = edgeMid + inward * unit * 2.2f;
    // The thumb starts 2 units outside the edge, within the palm so that the two join, and reaches
    // 2.2 units onto the card.
    cv::line(rgb, cv::Point(edgeMid + cv::Point2f(unit * 2.f, 0.f)), cv::Point(tipEnd), skin,
             std::max(3, int(unit * 0.9f)), cv::LINE_AA);
}

// A long till receipt: narrow lines of items and prices.
cv::Mat drawReceipt(int pw, int ph)
{
    cv::Mat paper(ph, pw, CV_8UC3, cv::Scalar(242, 240, 234));
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    // Line spacing follows the width alone, so a longer receipt gets more lines, not larger ones.
    // At 422x1620 the step is about 38 pixels and 40 lines fit.
    const double step = pw / 11.0;
    const double scale = step * 0.36 / 22.0;
    const int thickness = std::max(1, int(std::lround(scale * 1.6)));
    Lcg rng { 31337u };
    for (double y = step * 1.5; y < ph - step; y += step) {
        const char* word = kWords[rng.next() % (sizeof(kWords) / sizeof(kWords[0]))];
        char price[16];
        // Prices run from 1.00 to 40.99, at most five characters, well within the buffer.
        std::snprintf(price, sizeof price, "%u.%02u", 1 + rng.next() % 40, rng.next() % 100);
        cv::putText(paper, word, cv::Point(int(pw * 0.08), int(y)), font, scale, cv::Scalar(60, 60, 66), thickness,
                    cv::LINE_AA);
        cv::putText(paper, price, cv::Point(int(pw * 0.68), int(y)), font, scale, cv::Scalar(60, 60, 66), thickness,
                    cv::LINE_AA);
    }
    return paper;
}

// A keyboard from above: dark keys with light letters in rows on a dark body.
void drawKeyboard(cv::Mat& rgb)
{
    const cv::Rect body(int(0.04 * rgb.cols), int(0.35 * rgb.rows), int(0.92 * rgb.cols), int(0.55 * rgb.rows));
    rgb(body).setTo(cv::Scalar(34, 34, 38));
    const int rows = 5, cols = 14;
    // Kept as fractions and rounded per key, so rounding errors do not add up along a row.
    const double kw = body.width / double(cols), kh = body.height / double(rows);
    const char letters[] = "QWERTYUIOPASDFGHJKLZXCVBNM1234567890";
    int n = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c, ++n) {
            // A margin of 8% of the pitch on each side leaves a gap of 16% between neighbouring
            // keys, through which the body shows.
            const cv::Rect key(int(body.x + c * kw + 0.08 * kw), int(body.y + r * kh + 0.08 * kh), int(0.84 * kw),
                               int(0.84 * kh));
            cv::rectangle(rgb, key, cv::Scalar(58, 58, 64), cv::FILLED, cv::LINE_AA);
            // The - 1 leaves out the string's terminator. With 36 characters for 70 keys, the key
            // at n = 36 starts again at Q.
            const char text[2] = { letters[n % (sizeof letters - 1)], 0 };
            cv::putText(rgb, text, key.tl() + cv::Point(int(0.2 * kw), int(0.45 * kh)), cv::FONT_HERSHEY_SIMPLEX,
                        kh / 60.0, cv::Scalar(214, 214, 220), std::max(1, int(kh / 30)), cv::LINE_AA);
        }
    }
}

// A lamp's reflection on a glossy page and the desk beside it: white, blown out, soft
// around its rim.
void drawGlare(cv::Mat& rgb, cv::Point2f at, float radius)
{
    const cv::Rect box = cv::Rect(int(at.x - 2 * radius), int(at.y - 2 * radius), int(4 * radius), int(4 * radius))
        & cv::Rect(0, 0, rgb.cols, rgb.rows);
    for (int y = box.y; y < box.y + box.height; ++y) {
        auto* row = rgb.ptr<cv::Vec3b>(y);
        for (int x = box.x; x < box.x + box.width; ++x) {
            // Distances are divided by 1.6 more across than down, so the spot is a wide ellipse.
            const float dx = (float(x) - at.x) / (1.6f * radius), dy = (float(y) - at.y) / radius;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Fully white up to d = 0.6, then a linear fade that reaches zero at 1.5. At d = 1.05
            // the weight is 0.5, which lifts a value of 100 to about 178.
            const float w = d < 0.6f ? 1.f : std::max(0.f, 1.f - (d - 0.6f) / 0.9f);
            for (int c = 0; c < 3; ++c)
                row[x][c] = cv::saturate_cast<uchar>(row[x][c] * (1 - w) + 255 * w);
        }
    }
}

// Light from the upper left: brighter there, falling off toward the far corner.
void applyLighting(cv::Mat& rgb, double falloff)
{
    // Positions are taken as fractions of the frame, so the light looks the same at every size.
    const double w = rgb.cols;
    const double h = rgb.rows;
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            auto* row = rgb.ptr<uchar>(y);
            const double dy = y / h - 0.25;
            for (int x = 0; x < rgb.cols; ++x) {
                const double dx = x / w - 0.3;
                // The gain is 1 at 30% across and 25% down and lower elsewhere, so this only
                // darkens. In the bottom right corner it is about 0.66 for a falloff of 0.32 and
                // about 0.05 for 0.9. It works in place, so a second call would darken again.
                const float gain = float(1.0 - falloff * (dx * dx + dy * dy));
                for (int c = 0; c < 3; ++c)
                    row[x * 3 + c] = cv::saturate_cast<uchar>(row[x * 3 + c] * gain);
            }
        }
    });
}

} // namespace

// The result is a fresh scene owned by the caller alone and not const, so the caller may take over
// its pixels and keep the geometry.
std::shared_ptr<Scene> SceneRenderer::render(Resolution size, SceneKind kind)
{
    auto scene = std::make_shared<Scene>();
    const double W = size.width;
    const double H = size.height;
    scene->rgb = drawDesk(size, kind == SceneKind::LightDesk, kind == SceneKind::WhiteDesk);
    // Set before the switch so that every kind has a counter area, including those that return
    // early. At 1920x1080 it is 307x64 pixels at (38, 21).
    scene->mark = cv::Rect(int(0.02 * W), int(0.02 * H), std::max(4, int(0.16 * W)), std::max(4, int(0.06 * H)));
    switch (kind) {
    case SceneKind::EmptyDesk:
        scene->hasPage = false;
        // Without a page the corners still form a valid quadrilateral, the whole frame. hasPage is
        // what tells the two cases apart.
        scene->page = { cv::Point2f(0, 0), cv::Point2f(float(W - 1), 0), cv::Point2f(float(W - 1), float(H - 1)),
                        cv::Point2f(0, float(H - 1)) };
        applyLighting(scene->rgb, 0.32);
        return scene;
    case SceneKind::OpenBook:
        drawBook(*scene);
        applyLighting(scene->rgb, 0.32);
        return scene;
    case SceneKind::HeldCard:
        drawHeldCard(*scene);
        applyLighting(scene->rgb, 0.32);
        return scene;
    case SceneKind::Keyboard:
        scene->hasPage = false;
        scene->page = { cv::Point2f(0, 0), cv::Point2f(float(W - 1), 0), cv::Point2f(float(W - 1), float(H - 1)),
                        cv::Point2f(0, float(H - 1)) };
        drawKeyboard(scene->rgb);
        applyLighting(scene->rgb, 0.32);
        return scene;
    case SceneKind::Receipt: {
        // About 1:6, longer than the view: it leaves at the top and the bottom.
        const double rw = 0.22 * W, rh = 1.5 * H;
        // Centred and 1.5 frames long, so at 1920x1080 its ends lie about 270 pixels beyond the
        // view. The recorded corners keep those outside positions; only the painting is clipped.
        scene->page = placed({ 0.5 * W, 0.5 * H }, rw, rh, 3.0);
        castShadow(scene->rgb, scene->page, cv::Scalar(40, 33, 27));
        paste(scene->rgb, drawReceipt(std::max(8, int(rw)), std::max(8, int(rh))), scene->page);
        applyLighting(scene->rgb, 0.32);
        return scene;
    }
    default:
        break;
    }

    // A4 portrait page, 80% of the frame at most either way; a filling page goes well
    // beyond the view on every side.
    const double fill = kind == SceneKind::FilledFrame ? 1.5 : 0.80;
    double ph = fill * H;
    double pw = ph / 1.414;
    // Height is tried first. At 1920x1080 the page is 611x864 and fits; at 1080x1920 it would be
    // 1086 wide, so the width is capped at 864 and the height becomes about 1222.
    if (kind != SceneKind::FilledFrame && pw > fill * W) {
        pw = fill * W;
        ph = pw * 1.414;
    } else if (kind == SceneKind::FilledFrame && pw < fill * W) {
        // Only the width is stretched and the A4 ratio given up, since covering the view matters
        // here: at 1920x1080 the page becomes 2880x1620.
        pw = fill * W;
    }
    // The top edge a little shorter: the camera looks slightly forward.
    scene->page = placed({ 0.52 * W, 0.51 * H }, pw, ph, 4.0, 0.03);

    // Shadow on the desk, down and to the right of the page; on a white desk only a
    // faint one.
    const bool light = kind == SceneKind::LightDesk || kind == SceneKind::WhiteDesk;
    castShadow(scene->rgb, scene->page,
               kind == SceneKind::WhiteDesk ? cv::Scalar(222, 221, 217)
                                            : (light ? cv::Scalar(170, 167, 160) : cv::Scalar(40, 33, 27)));
    // Drawn at about the size it will have in the scene, so the warp hardly rescales the text.
    cv::Mat page = drawPage(std::max(8, int(pw)), std::max(8, int(ph)));
    // Adding 10 lifts the paper to 246, 243, 234, just above the desk's brightest 234, 233, 229.
    if (kind == SceneKind::WhiteDesk)
        page.convertTo(page, -1, 1.0, 10.0);
    paste(scene->rgb, page, scene->page);
    if (kind == SceneKind::Hand)
        drawHand(scene->rgb, scene->page);

    // A filling page under a lamp at one side: its far half much darker than the near.
    applyLighting(scene->rgb, kind == SceneKind::FilledFrame ? 0.9 : (kind == SceneKind::WhiteDesk ? 0.2 : 0.32));
    // Comes after the lighting, which would otherwise dim the blown-out white. The centre lies on
    // the page's right edge, 30% of the way down, so the spot hides part of that edge.
    if (kind == SceneKind::Glare) {
        const auto& q = scene->page;
        drawGlare(scene->rgb, q[1] * 0.7f + q[2] * 0.3f, float(0.07 * W));
    }
    return scene;
}

void SceneRenderer::drawMark(cv::Mat& rgb, const Scene& scene, uint64_t counter)
{
    // The mark was sized for the scene, so it is clipped in case the frame is smaller.
    const cv::Rect r = scene.mark & cv::Rect(0, 0, rgb.cols, rgb.rows);
    if (r.area() <= 0)
        return;
    // Clearing the whole area wipes the previous number, so the same frame can be stamped again
    // and again.
    rgb(r).setTo(cv::Scalar(18, 18, 18));
    char text[32];
    // Only the last seven digits are kept, zero padded, so the text always has eight characters:
    // 12345678 shows as #2345678.
    std::snprintf(text, sizeof text, "#%07llu", static_cast<unsigned long long>(counter % 10000000ull));
    int base = 0;
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    const cv::Size unit = cv::getTextSize(text, font, 1.0, 1, &base);
    // The text is measured at scale 1, then enlarged until it meets the first limit, 60% of the
    // area's height or 90% of its width.
    const double scale = std::min(r.height * 0.6 / unit.height, r.width * 0.9 / unit.width);
    const int thickness = std::max(1, int(scale * 1.5));
    // Measured again because the stroke width affects the size. putText takes the baseline's left
    // end, hence half the text height is added to the middle.
    const cv::Size sz = cv::getTextSize(text, font, scale, thickness, &base);
    cv::putText(rgb, text, cv::Point(r.x + (r.width - sz.width) / 2, r.y + (r.height + sz.height) / 2), font, scale,
                cv::Scalar(250, 250, 250), thickness, cv::LINE_8);
}

} // namespace lensel
