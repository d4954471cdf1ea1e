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
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

cv::Mat drawPage(int pw, int ph)
{
    cv::Mat page(ph, pw, CV_8UC3, cv::Scalar(236, 233, 224));
    const cv::Scalar ink(38, 38, 46);
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    const double lineStep = ph / 38.0;
    int base = 0;
    const double scale = std::max(0.2, (lineStep * 0.42) / cv::getTextSize("Hg", font, 1.0, 1, &base).height);
    const int thickness = std::max(1, int(std::lround(scale * 1.6)));
    const int left = int(pw * 0.10);
    const int right = int(pw * 0.90);

    // Title
    const double titleScale = scale * 1.6;
    cv::putText(page, "QUARTERLY REVIEW", cv::Point(left, int(ph * 0.10)), font, titleScale, ink,
                std::max(1, int(std::lround(titleScale * 1.8))), cv::LINE_AA);

    Lcg rng { 12345u };
    int y = int(ph * 0.10 + lineStep * 2.0);
    int lineInParagraph = 0;
    while (y < ph * 0.90) {
        const int paragraphLength = 4 + int(rng.next() % 4);
        int x = left;
        const bool lastLine = lineInParagraph == paragraphLength - 1;
        const int lineEnd = lastLine ? left + int((right - left) * (0.3 + (rng.next() % 50) / 100.0)) : right;
        while (true) {
            const char* word = kWords[rng.next() % (sizeof(kWords) / sizeof(kWords[0]))];
            const cv::Size sz = cv::getTextSize(word, font, scale, thickness, &base);
            if (x + sz.width > lineEnd)
                break;
            cv::putText(page, word, cv::Point(x, y), font, scale, ink, thickness, cv::LINE_AA);
            x += sz.width + int(lineStep * 0.35);
        }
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

// Desk: wood-like grain, drawn small and enlarged; dark wood, or a light grey pad.
cv::Mat drawDesk(Resolution size, bool light)
{
    const int sw = std::max(8, size.width / 4);
    const int sh = std::max(8, size.height / 4);
    const cv::Vec3d base = light ? cv::Vec3d(206, 203, 194) : cv::Vec3d(78, 64, 52);
    cv::Mat small(sh, sw, CV_8UC3);
    Lcg rng { 777u };
    for (int y = 0; y < sh; ++y) {
        auto* row = small.ptr<cv::Vec3b>(y);
        for (int x = 0; x < sw; ++x) {
            const double grain = 0.5 + 0.5 * std::sin(y * 0.21 + std::sin(x * 0.013) * 3.0);
            const double noise = (rng.next() % 100) / 100.0;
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
    const cv::Point2f tip = page[2] * 0.72f + page[3] * 0.28f + (page[1] - page[2]) * 0.10f;
    const float unit = float(cv::norm(page[2] - page[3])) * 0.09f;
    const cv::Point2f wrist(tip.x + unit * 0.8f, float(rgb.rows) + unit);
    const cv::Point2f along = (tip - wrist) / float(cv::norm(tip - wrist));
    const cv::Point2f across(-along.y, along.x);
    // Forearm and palm as one band, narrowing toward the fingers.
    const cv::Point arm[4] = { cv::Point(wrist + across * unit * 1.5f), cv::Point(wrist - across * unit * 1.5f),
                               cv::Point(tip - along * unit * 1.2f - across * unit),
                               cv::Point(tip - along * unit * 1.2f + across * unit) };
    cv::fillConvexPoly(rgb, arm, 4, skin, cv::LINE_AA);
    for (int f = -2; f <= 1; ++f) {
        const cv::Point2f base = tip - along * unit * 1.2f + across * (unit * 0.55f * float(f) + unit * 0.27f);
        const cv::Point2f end = base + along * unit * (1.6f - 0.25f * float(std::abs(f)));
        cv::line(rgb, cv::Point(base), cv::Point(end), skin, std::max(2, int(unit * 0.45f)), cv::LINE_AA);
    }
}

// Light from the upper left: brighter there, falling off toward the far corner.
void applyLighting(cv::Mat& rgb, double falloff)
{
    const double w = rgb.cols;
    const double h = rgb.rows;
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            auto* row = rgb.ptr<uchar>(y);
            const double dy = y / h - 0.25;
            for (int x = 0; x < rgb.cols; ++x) {
                const double dx = x / w - 0.3;
                const float gain = float(1.0 - falloff * (dx * dx + dy * dy));
                for (int c = 0; c < 3; ++c)
                    row[x * 3 + c] = cv::saturate_cast<uchar>(row[x * 3 + c] * gain);
            }
        }
    });
}

} // namespace

std::shared_ptr<const Scene> SceneRenderer::render(Resolution size, SceneKind kind)
{
    auto scene = std::make_shared<Scene>();
    const double W = size.width;
    const double H = size.height;
    scene->rgb = drawDesk(size, kind == SceneKind::LightDesk);
    scene->mark = cv::Rect(int(0.02 * W), int(0.02 * H), std::max(4, int(0.16 * W)), std::max(4, int(0.06 * H)));
    if (kind == SceneKind::EmptyDesk) {
        scene->hasPage = false;
        scene->page = { cv::Point2f(0, 0), cv::Point2f(float(W - 1), 0), cv::Point2f(float(W - 1), float(H - 1)),
                        cv::Point2f(0, float(H - 1)) };
        applyLighting(scene->rgb, 0.32);
        return scene;
    }

    // A4 portrait page, 80% of the frame at most either way; a filling page goes well
    // beyond the view on every side.
    const double fill = kind == SceneKind::FilledFrame ? 1.5 : 0.80;
    double ph = fill * H;
    double pw = ph / 1.414;
    if (kind != SceneKind::FilledFrame && pw > fill * W) {
        pw = fill * W;
        ph = pw * 1.414;
    } else if (kind == SceneKind::FilledFrame && pw < fill * W) {
        pw = fill * W;
    }
    const cv::Point2d centre(0.52 * W, 0.51 * H);
    const double angle = 4.0 * CV_PI / 180.0;
    const double keystone = 0.03; // the top edge a little shorter: the camera looks slightly forward
    const cv::Point2d local[4] = { { -pw / 2 * (1 - keystone), -ph / 2 },
                                   { pw / 2 * (1 - keystone), -ph / 2 },
                                   { pw / 2, ph / 2 },
                                   { -pw / 2, ph / 2 } };
    std::array<cv::Point2f, 4> dst;
    for (int i = 0; i < 4; ++i) {
        const double x = local[i].x * std::cos(angle) - local[i].y * std::sin(angle);
        const double y = local[i].x * std::sin(angle) + local[i].y * std::cos(angle);
        dst[size_t(i)] = cv::Point2f(float(centre.x + x), float(centre.y + y));
    }
    scene->page = dst;

    // Shadow on the desk, down and to the right of the page.
    cv::Point shadow[4];
    const cv::Point2f offset(float(0.006 * W), float(0.008 * H));
    for (int i = 0; i < 4; ++i)
        shadow[i] = cv::Point(dst[size_t(i)] + offset);
    const cv::Scalar shade = kind == SceneKind::LightDesk ? cv::Scalar(170, 167, 160) : cv::Scalar(40, 33, 27);
    cv::fillConvexPoly(scene->rgb, shadow, 4, shade, cv::LINE_AA);

    // The page, warped only into its bounding box.
    const int pageW = std::max(8, int(pw));
    const int pageH = std::max(8, int(ph));
    const cv::Mat page = drawPage(pageW, pageH);
    std::vector<cv::Point2f> dstVec(dst.begin(), dst.end());
    const cv::Rect box = cv::boundingRect(dstVec) & cv::Rect(0, 0, size.width, size.height);
    if (box.area() > 0) {
        std::vector<cv::Point2f> src
            = { { 0.f, 0.f }, { float(pageW), 0.f }, { float(pageW), float(pageH) }, { 0.f, float(pageH) } };
        std::vector<cv::Point2f> inBox;
        for (const cv::Point2f& p : dst)
            inBox.push_back(p - cv::Point2f(float(box.x), float(box.y)));
        const cv::Mat m = cv::getPerspectiveTransform(src, inBox);
        cv::Mat warped;
        cv::warpPerspective(page, warped, m, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        cv::Mat mask(box.size(), CV_8U, cv::Scalar(0));
        std::vector<cv::Point> poly;
        for (const cv::Point2f& p : inBox)
            poly.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
        cv::fillConvexPoly(mask, poly, cv::Scalar(255), cv::LINE_8);
        warped.copyTo(scene->rgb(box), mask);
    }
    if (kind == SceneKind::Hand)
        drawHand(scene->rgb, dst);

    // A filling page under a lamp at one side: its far half much darker than the near.
    applyLighting(scene->rgb, kind == SceneKind::FilledFrame ? 0.9 : 0.32);
    return scene;
}

void SceneRenderer::drawMark(cv::Mat& rgb, const Scene& scene, uint64_t counter)
{
    const cv::Rect r = scene.mark & cv::Rect(0, 0, rgb.cols, rgb.rows);
    if (r.area() <= 0)
        return;
    rgb(r).setTo(cv::Scalar(18, 18, 18));
    char text[32];
    std::snprintf(text, sizeof text, "#%07llu", static_cast<unsigned long long>(counter % 10000000ull));
    int base = 0;
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    const cv::Size unit = cv::getTextSize(text, font, 1.0, 1, &base);
    const double scale = std::min(r.height * 0.6 / unit.height, r.width * 0.9 / unit.width);
    const int thickness = std::max(1, int(scale * 1.5));
    const cv::Size sz = cv::getTextSize(text, font, scale, thickness, &base);
    cv::putText(rgb, text, cv::Point(r.x + (r.width - sz.width) / 2, r.y + (r.height + sz.height) / 2), font, scale,
                cv::Scalar(250, 250, 250), thickness, cv::LINE_8);
}

} // namespace lensel
