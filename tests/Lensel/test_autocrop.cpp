// Auto-crop on the desks that real photographs showed to be hard: the stills are cut to
// the page's known corners, and no page means the whole picture.
#include "cameraconfig.h"
#include "edgeevidence.h"
#include "linequads.h"
#include "outlinejudge.h"
#include "pagedetector.h"
#include "pagepictures.h"
#include "scenerenderer.h"
#include "sdktest.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using lensel::SceneKind;

constexpr int kWidth = 1600;
constexpr int kHeight = 1200;

struct Case
{
    const char* label;
    const char* option; // scene= value
    SceneKind kind;
};

// A still of the camera's scene with auto-crop, read back as R, G, B.
cv::Mat croppedStill(const char* scene, const sdktest::TempDir& dir)
{
    const std::string cameras = std::string("Desk:res=1600x1200,scene=") + scene;
    sdktest::useCameras(cameras.c_str());
    EXPECT_EQ(Cam_SetCameraResolution(0, kWidth, kHeight), CAM_OK);
    EXPECT_EQ(sdktest::startStreaming(0), CAM_OK);
    IMAGEPARAM p = sdktest::zeroParam();
    p.nCropType = 1;
    const std::string path = dir.file("still.png");
    EXPECT_EQ(Cam_CameraCaptureFile(0, path.c_str(), p), CAM_OK);
    Cam_CameraCaptureStop();
    cv::Mat rgb;
    const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
    if (!bgr.empty())
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

double grayMean(const cv::Mat& rgb, const cv::Rect& r)
{
    cv::Mat gray;
    cv::cvtColor(rgb(r), gray, cv::COLOR_RGB2GRAY);
    return cv::mean(gray)[0];
}

class PageScenes : public ::testing::TestWithParam<Case>
{
};

TEST_P(PageScenes, CornersFoundWithinAFewPixels)
{
    const auto scene = lensel::SceneRenderer::render({ kWidth, kHeight }, GetParam().kind);
    cv::Mat rgb = scene->rgb.clone();
    lensel::SceneRenderer::drawMark(rgb, *scene, 7);
    const auto found = lensel::PageDetector::detect(rgb);
    ASSERT_TRUE(found.has_value());
    EXPECT_GE(found->confidence, lensel::PageDetector::minConfidence);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_LT(cv::norm(found->quad[i] - scene->page[i]), 4.0) << "corner " << i;
}

// The still is the page straightened: its size is the page's, and no strip of desk stays
// along its edges (the outermost pixels are as light as the paper just inside them).
TEST_P(PageScenes, StillIsThePageAndNothingElse)
{
    const auto scene = lensel::SceneRenderer::render({ kWidth, kHeight }, GetParam().kind);
    const auto& q = scene->page;
    const double width = std::max(cv::norm(q[1] - q[0]), cv::norm(q[2] - q[3]));
    const double height = std::max(cv::norm(q[3] - q[0]), cv::norm(q[2] - q[1]));
    sdktest::TempDir dir;
    const cv::Mat still = croppedStill(GetParam().option, dir);
    ASSERT_FALSE(still.empty());
    EXPECT_NEAR(still.cols, width, 6);
    EXPECT_NEAR(still.rows, height, 6);
    const int w = still.cols, h = still.rows;
    const struct
    {
        cv::Rect edge, inside;
    } sides[] = { { { 20, 0, w - 40, 2 }, { 20, 8, w - 40, 2 } },
                  { { 20, h - 2, w - 40, 2 }, { 20, h - 10, w - 40, 2 } },
                  { { 0, 20, 2, h - 40 }, { 8, 20, 2, h - 40 } },
                  { { w - 2, 20, 2, h - 40 }, { w - 10, 20, 2, h - 40 } } };
    for (const auto& s : sides)
        EXPECT_GT(grayMean(still, s.edge), grayMean(still, s.inside) - 10) << "desk along the edge at " << s.edge;
}

INSTANTIATE_TEST_SUITE_P(Desks, PageScenes,
                         ::testing::Values(Case { "DarkDesk", "desk", SceneKind::Desk },
                                           Case { "LightDesk", "light", SceneKind::LightDesk },
                                           Case { "HandOnThePage", "hand", SceneKind::Hand }),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.label); });

// Share of the pixels inside either outline that lie inside both (within the frame).
double jaccard(const lensel::PageQuad& a, const std::array<cv::Point2f, 4>& b, cv::Size frame)
{
    const auto fill = [&](const std::array<cv::Point2f, 4>& q) {
        cv::Mat m(frame, CV_8U, cv::Scalar(0));
        std::vector<cv::Point> poly;
        for (const cv::Point2f& p : q)
            poly.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
        cv::fillConvexPoly(m, poly, cv::Scalar(255));
        return m;
    };
    const cv::Mat ma = fill(a), mb = fill(b);
    return double(cv::countNonZero(ma & mb)) / std::max(1, cv::countNonZero(ma | mb));
}

// Distance of a point from the line through two others.
double offLine(cv::Point2f p, cv::Point2f a, cv::Point2f b)
{
    const cv::Point2f d = b - a, r = p - a;
    return std::abs(double(r.x) * d.y - double(r.y) * d.x) / std::max(1e-6, cv::norm(d));
}

// The kinds that photographs showed to be hard: the answer is the whole sheet (or the
// whole spread, with its gutter), not a part of it, a picture on it or the glare.
class HardScenes : public ::testing::TestWithParam<Case>
{
};

TEST_P(HardScenes, OutlineIsTheWholeSheet)
{
    const auto scene = lensel::SceneRenderer::render({ kWidth, kHeight }, GetParam().kind);
    cv::Mat rgb = scene->rgb.clone();
    lensel::SceneRenderer::drawMark(rgb, *scene, 7);
    const auto found = lensel::PageDetector::detect(rgb);
    ASSERT_TRUE(found.has_value());
    EXPECT_GE(jaccard(found->quad, scene->page, rgb.size()), 0.95);
    EXPECT_EQ(found->kind, scene->spread ? lensel::PageKind::Spread : lensel::PageKind::Single);
    if (scene->spread && found->kind == lensel::PageKind::Spread) {
        const double width = cv::norm(scene->page[1] - scene->page[0]);
        for (const cv::Point2f& end : scene->gutter)
            EXPECT_LT(offLine(end, found->gutter[0], found->gutter[1]), 0.02 * width);
        EXPECT_LT(found->gutter[0].y, found->gutter[1].y) << "top end first";
    }
}

INSTANTIATE_TEST_SUITE_P(Desks, HardScenes,
                         ::testing::Values(Case { "OpenBook", "book", SceneKind::OpenBook },
                                           Case { "HeldCard", "card", SceneKind::HeldCard },
                                           Case { "GlareOnThePage", "glare", SceneKind::Glare },
                                           Case { "WhiteOnWhite", "white", SceneKind::WhiteDesk },
                                           Case { "ReceiptPastTheFrame", "receipt", SceneKind::Receipt }),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.label); });

// A book held close under the camera fills the view: the answer is the whole picture as
// one spread with its gutter, never one page or a block of print on it.
TEST(OpenBook, FillingTheViewIsOneSpread)
{
    const auto scene = lensel::SceneRenderer::render({ 2000, 1500 }, SceneKind::OpenBook);
    const cv::Rect view(500, 450, 1000, 700);
    const cv::Mat rgb = scene->rgb(view).clone();
    const auto found = lensel::PageDetector::detect(rgb);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->kind, lensel::PageKind::Spread);
    const lensel::PageQuad frame { cv::Point2f(0, 0), cv::Point2f(999, 0), cv::Point2f(999, 699), cv::Point2f(0, 699) };
    EXPECT_GE(jaccard(found->quad, frame, rgb.size()), 0.97);
    const cv::Point2f shift(float(view.x), float(view.y));
    for (const cv::Point2f& end : scene->gutter)
        EXPECT_LT(offLine(end - shift, found->gutter[0], found->gutter[1]), 0.02 * view.width);
}

// A still of an open book keeps both pages: the spread's width, not one page's.
TEST(OpenBook, StillKeepsTheWholeSpread)
{
    const auto scene = lensel::SceneRenderer::render({ kWidth, kHeight }, SceneKind::OpenBook);
    const double width = cv::norm(scene->page[1] - scene->page[0]);
    sdktest::TempDir dir;
    const cv::Mat still = croppedStill("book", dir);
    ASSERT_FALSE(still.empty());
    EXPECT_NEAR(still.cols, width, 0.03 * width);
}

// An open book whose pages' edges are too wavy for an outline, the pages ending inside the
// view: its gutter is told (book mode splits there), but the whole picture is no crop of
// the spread, and the answer is too unsure to crop to or to draw.
TEST(OpenBook, WavyPagesWithoutAnOutlineStillTellTheGutter)
{
    const pagetest::WavyBook book = pagetest::wavyBook({ kWidth, kHeight });
    const auto found = lensel::PageDetector::detect(book.rgb);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->kind, lensel::PageKind::Spread);
    for (const cv::Point2f& end : book.gutter)
        EXPECT_LT(offLine(end, found->gutter[0], found->gutter[1]), 0.02 * kWidth);
    EXPECT_FALSE(lensel::PageDetector::sureEnough(found)) << "confidence " << found->confidence;
}

// Without a page to find, the still keeps the whole picture: a wrong crop is worse.
class NoPage : public ::testing::TestWithParam<Case>
{
};

TEST_P(NoPage, StillKeepsTheWholePicture)
{
    const auto scene = lensel::SceneRenderer::render({ kWidth, kHeight }, GetParam().kind);
    EXPECT_FALSE(lensel::PageDetector::detect(scene->rgb).has_value());
    sdktest::TempDir dir;
    const cv::Mat still = croppedStill(GetParam().option, dir);
    EXPECT_EQ(still.size(), cv::Size(kWidth, kHeight));
}

INSTANTIATE_TEST_SUITE_P(Desks, NoPage,
                         ::testing::Values(Case { "EmptyDesk", "empty", SceneKind::EmptyDesk },
                                           Case { "PageFillsTheView", "full", SceneKind::FilledFrame },
                                           Case { "Keyboard", "keyboard", SceneKind::Keyboard }),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.label); });

// What is left of an outline with two sides on the picture's border is no page unless
// it is large and printed: a bare light band across the view (a desk's front edge), a
// small light block in a corner (a key of a keyboard).
TEST(PageDetector, NoPageInABareBandOrASmallCornerBlock)
{
    const auto desk = lensel::SceneRenderer::render({ kWidth, kHeight }, SceneKind::EmptyDesk);
    cv::Mat band = desk->rgb.clone();
    cv::rectangle(band, cv::Rect(0, 300, kWidth, 600), cv::Scalar(240, 238, 232), cv::FILLED);
    EXPECT_FALSE(lensel::PageDetector::detect(band).has_value()) << "band";
    cv::Mat corner = desk->rgb.clone();
    cv::rectangle(corner, cv::Rect(0, 800, 300, 400), cv::Scalar(226, 222, 214), cv::FILLED);
    cv::putText(corner, "Shift", cv::Point(40, 1000), cv::FONT_HERSHEY_SIMPLEX, 1.5, cv::Scalar(40, 40, 40), 3);
    EXPECT_FALSE(lensel::PageDetector::detect(corner).has_value()) << "corner";
}

// A page a few grey levels lighter than a light desk, running out of the bottom of the
// view: too faint an edge for the regions and the judge's edges, but four long lines
// still make its outline, the picture's border standing in for its bottom side.
TEST(LineQuads, FaintPageRunningOutOfTheView)
{
    cv::Mat rgb(kHeight, kWidth, CV_8UC3, cv::Scalar(196, 194, 188));
    cv::Mat grain(kHeight, kWidth, CV_8UC3);
    cv::randn(grain, cv::Scalar(0, 0, 0), cv::Scalar(3, 3, 3));
    const std::vector<cv::Point> page = { { 420, 160 }, { 1180, 190 }, { 1150, 1300 }, { 380, 1290 } };
    cv::fillConvexPoly(rgb, page, cv::Scalar(206, 204, 198), cv::LINE_AA);
    rgb += grain;
    const cv::Mat reduced = lensel::PageDetector::reduce(rgb);
    const double scale = double(reduced.cols) / kWidth;
    const lensel::EdgeEvidence evidence(reduced);
    const std::vector<lensel::PageQuad> found = lensel::LineQuads::find(evidence, 6);
    ASSERT_FALSE(found.empty());
    // The top corners where the page's sides meet, the bottom ones where they leave the view.
    const auto at = [&](cv::Point a, cv::Point b, double y) {
        const double t = (y - a.y) / double(b.y - a.y);
        return cv::Point2f(float((a.x + t * (b.x - a.x)) * scale), float(y * scale));
    };
    const float bottom = float(reduced.rows - 1);
    const lensel::PageQuad truth { cv::Point2f(float(page[0].x * scale), float(page[0].y * scale)),
                                   cv::Point2f(float(page[1].x * scale), float(page[1].y * scale)),
                                   at(page[1], page[2], bottom / scale), at(page[0], page[3], bottom / scale) };
    const bool near = std::any_of(found.begin(), found.end(), [&](const lensel::PageQuad& q) {
        return lensel::quadgeometry::cornerDistance(q, truth) < 3.f;
    });
    EXPECT_TRUE(near);
    // And the detector takes it, its faint sides borne out.
    const auto taken = lensel::PageDetector::detect(rgb);
    ASSERT_TRUE(taken.has_value());
    EXPECT_GE(jaccard(taken->quad, lensel::quadgeometry::scaled(truth, 1.0 / scale), rgb.size()), 0.95);
}

// White paper on a light desk is set off by a few grey levels of colour at most: a step
// of 20 all around the sheet, its edges clear, makes it as sure a page as a step of 60.
TEST(OutlineJudge, SmallColourStepAllAroundIsFullContrast)
{
    const std::vector<cv::Point> page = { { 86, 34 }, { 238, 40 }, { 232, 210 }, { 80, 206 } };
    const auto judged = [&](int deskBlue) {
        cv::Mat rgb(240, 320, CV_8UC3, cv::Scalar(200, 200, deskBlue));
        cv::fillConvexPoly(rgb, page, cv::Scalar(200, 200, 210), cv::LINE_AA);
        for (int y = 60; y < 190; y += 10)
            cv::line(rgb, cv::Point(100, y), cv::Point(200, y + 1), cv::Scalar(60, 60, 70), 1);
        const lensel::EdgeEvidence evidence(rgb);
        lensel::PageQuad quad;
        for (size_t i = 0; i < 4; ++i)
            quad[i] = cv::Point2f(page[i]);
        return lensel::OutlineJudge(evidence).judge(quad).score;
    };
    const float light = judged(190), dark = judged(150);
    EXPECT_GE(dark, 0.95f);
    EXPECT_NEAR(light, dark, 0.03f);
}

// A page on a light desk with the hard shadow of the camera's arm across its lower half
// and the desk beside it: the shadow's edge across the sheet is a clear step, but the
// shadow darkens paper and desk alike, so the page goes on in it to its own edges.
TEST(PageDetector, HardShadowAcrossThePage)
{
    cv::Mat rgb(kHeight, kWidth, CV_8UC3, cv::Scalar(200, 196, 188));
    const std::vector<cv::Point> page = { { 420, 180 }, { 1180, 210 }, { 1150, 1060 }, { 390, 1040 } };
    cv::fillConvexPoly(rgb, page, cv::Scalar(236, 236, 233), cv::LINE_AA);
    for (int y = 300; y < 1000; y += 44)
        cv::putText(rgb, "minutes of the meeting held on", cv::Point(470, y), cv::FONT_HERSHEY_SIMPLEX, 1.0,
                    cv::Scalar(50, 50, 55), 2, cv::LINE_AA);
    cv::Mat shadow(rgb.size(), CV_32F, cv::Scalar(0));
    const std::vector<cv::Point> shaded
        = { { -10, 650 }, { kWidth + 10, 700 }, { kWidth + 10, kHeight + 10 }, { -10, kHeight + 10 } };
    cv::fillConvexPoly(shadow, shaded, cv::Scalar(1), cv::LINE_AA);
    cv::GaussianBlur(shadow, shadow, cv::Size(0, 0), 3);
    cv::Mat lit;
    cv::merge(std::vector<cv::Mat>(3, 1.0 - 0.45 * shadow), lit);
    rgb.convertTo(rgb, CV_32FC3);
    rgb = rgb.mul(lit);
    rgb.convertTo(rgb, CV_8UC3);
    lensel::PageQuad truth;
    for (size_t i = 0; i < 4; ++i)
        truth[i] = cv::Point2f(page[i]);
    const auto found = lensel::PageDetector::detect(rgb);
    ASSERT_TRUE(found.has_value());
    EXPECT_GE(jaccard(found->quad, truth, rgb.size()), 0.95);
}

// A page on a dark desk with a hand over the middle of its bottom edge, and the same page
// with a lamp's blown-out reflection across its right edge: the edge goes on under the
// hand and the glare, and the visible parts of the side bear it out; neither the hand
// nor the glare's rim is an edge of the page.
class HiddenEdge : public ::testing::TestWithParam<bool>
{
};

TEST_P(HiddenEdge, CornersStayWhereThePageIs)
{
    cv::Mat rgb(kHeight, kWidth, CV_8UC3, cv::Scalar(52, 40, 32));
    const std::vector<cv::Point> page = { { 420, 160 }, { 1180, 190 }, { 1150, 1050 }, { 390, 1030 } };
    cv::fillConvexPoly(rgb, page, cv::Scalar(228, 226, 220), cv::LINE_AA);
    for (int y = 280; y < 980; y += 44)
        cv::putText(rgb, "minutes of the meeting held on", cv::Point(470, y), cv::FONT_HERSHEY_SIMPLEX, 1.0,
                    cv::Scalar(50, 50, 55), 2, cv::LINE_AA);
    if (GetParam()) {
        // The palm below the page, four fingers over its edge.
        const cv::Scalar skin(214, 160, 128);
        const std::vector<cv::Point> palm = { { 520, 1210 }, { 570, 1000 }, { 970, 1000 }, { 1020, 1210 } };
        cv::fillConvexPoly(rgb, palm, skin, cv::LINE_AA);
        for (int f = 0; f < 4; ++f)
            cv::line(rgb, cv::Point(620 + 100 * f, 1010), cv::Point(630 + 100 * f, 900 - 40 * (f % 2)), skin, 70,
                     cv::LINE_AA);
    } else {
        cv::Mat glare(rgb.size(), CV_32F, cv::Scalar(0));
        cv::circle(glare, cv::Point(1160, 520), 220, cv::Scalar(1), cv::FILLED);
        cv::GaussianBlur(glare, glare, cv::Size(0, 0), 55);
        cv::Mat light;
        cv::merge(std::vector<cv::Mat>(3, glare * 400), light);
        rgb.convertTo(rgb, CV_32FC3);
        rgb += light;
        rgb.convertTo(rgb, CV_8UC3);
    }
    cv::GaussianBlur(rgb, rgb, cv::Size(0, 0), 2);
    const auto found = lensel::PageDetector::detect(rgb);
    ASSERT_TRUE(found.has_value());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_LT(cv::norm(found->quad[i] - cv::Point2f(page[i])), 6.0) << "corner " << i;
}

INSTANTIATE_TEST_SUITE_P(OverTheEdge, HiddenEdge, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "Hand" : "Glare");
                         });

// An open passport from above: its data page below, the printed page above it running out
// of the top of the view. The card's edge across the sheet is a clear line, but the sheet
// goes on beyond it, printed, to the border: the page is the whole sheet.
TEST(PageDetector, SheetNotThePartOfItBelowALine)
{
    cv::Mat rgb(kHeight, kWidth, CV_8UC3, cv::Scalar(30, 28, 26));
    const std::vector<cv::Point> sheet = { { 260, -40 }, { 1340, -40 }, { 1370, 1050 }, { 230, 1070 } };
    cv::fillConvexPoly(rgb, sheet, cv::Scalar(226, 196, 200), cv::LINE_AA);
    for (int y = 40; y < 400; y += 40)
        cv::putText(rgb, "REPUBLIC PASSPORT 0123 SPECIMEN", cv::Point(330, y), cv::FONT_HERSHEY_SIMPLEX, 1.2,
                    cv::Scalar(150, 60, 70), 2, cv::LINE_AA);
    const std::vector<cv::Point> card = { { 246, 430 }, { 1350, 420 }, { 1370, 1050 }, { 230, 1070 } };
    cv::fillConvexPoly(rgb, card, cv::Scalar(214, 226, 236), cv::LINE_AA);
    cv::rectangle(rgb, cv::Rect(320, 520, 300, 400), cv::Scalar(120, 100, 92), cv::FILLED);
    for (int y = 560; y < 980; y += 60)
        cv::putText(rgb, "NAME SURNAME 1978", cv::Point(700, y), cv::FONT_HERSHEY_SIMPLEX, 1.3, cv::Scalar(40, 44, 60),
                    3, cv::LINE_AA);
    const lensel::PageQuad truth { cv::Point2f(260, 0), cv::Point2f(1340, 0), cv::Point2f(1370, 1050),
                                   cv::Point2f(230, 1070) };
    const auto found = lensel::PageDetector::detect(rgb);
    ASSERT_TRUE(found.has_value());
    EXPECT_GE(jaccard(found->quad, truth, rgb.size()), 0.95);
}

// A receipt folded across, its upper part in the fold's shadow, running out of the top
// of the view: the crease is a clear line, but the same paper, printed, goes on beyond it
// (darker, the same hue) to the border: the page is the whole receipt, not its lower part.
TEST(PageDetector, FoldedReceiptRunningOutOfTheView)
{
    cv::Mat rgb(kHeight, kWidth, CV_8UC3, cv::Scalar(34, 30, 28));
    const std::vector<cv::Point> sheet = { { 500, -60 }, { 1110, -60 }, { 1120, 1090 }, { 490, 1100 } };
    cv::fillConvexPoly(rgb, sheet, cv::Scalar(232, 229, 222), cv::LINE_AA);
    for (int y = 40; y < 1040; y += 56)
        cv::putText(rgb, "CAFE LATTE 2 x 4.50 9.00", cv::Point(560, y), cv::FONT_HERSHEY_SIMPLEX, 1.1,
                    cv::Scalar(40, 40, 44), 2, cv::LINE_AA);
    // The fold: everything above it darker by a quarter, with a thin crease along it.
    const int fold = 430;
    cv::Mat upper = rgb(cv::Rect(0, 0, kWidth, fold));
    cv::Mat mask;
    cv::inRange(upper, cv::Scalar(0, 0, 0), cv::Scalar(60, 60, 60), mask);
    cv::Mat shaded;
    upper.convertTo(shaded, -1, 0.74);
    shaded.copyTo(upper, ~mask);
    cv::line(rgb, cv::Point(490, fold), cv::Point(1120, fold + 4), cv::Scalar(120, 118, 114), 3, cv::LINE_AA);
    const lensel::PageQuad truth { cv::Point2f(495.f, 0), cv::Point2f(1115.f, 0), cv::Point2f(1120, 1090),
                                   cv::Point2f(490, 1100) };
    const auto found = lensel::PageDetector::detect(rgb);
    ASSERT_TRUE(found.has_value());
    EXPECT_GE(jaccard(found->quad, truth, rgb.size()), 0.95);
}

TEST(PageDetector, NoPageOnAnEvenOrATinyPicture)
{
    EXPECT_FALSE(lensel::PageDetector::detect(cv::Mat(480, 640, CV_8UC3, cv::Scalar(200, 200, 200))).has_value());
    EXPECT_FALSE(lensel::PageDetector::detect(cv::Mat(8, 8, CV_8UC3, cv::Scalar(0, 0, 0))).has_value());
    EXPECT_FALSE(lensel::PageDetector::detect(cv::Mat()).has_value());
}

struct SceneOption
{
    const char* text;
    SceneKind kind;
};

class SceneOptions : public ::testing::TestWithParam<SceneOption>
{
};

TEST_P(SceneOptions, NameTheScene)
{
    const auto cameras = lensel::CameraConfig::parse(GetParam().text);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].scene, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Values, SceneOptions,
                         ::testing::Values(SceneOption { "A", SceneKind::Desk },
                                           SceneOption { "A:scene=desk", SceneKind::Desk },
                                           SceneOption { "A:scene=light", SceneKind::LightDesk },
                                           SceneOption { "A:res=640x480, scene= hand ", SceneKind::Hand },
                                           SceneOption { "A:scene=full", SceneKind::FilledFrame },
                                           SceneOption { "A:scene=empty,fps=5", SceneKind::EmptyDesk },
                                           SceneOption { "A:scene=book", SceneKind::OpenBook },
                                           SceneOption { "A:scene=card", SceneKind::HeldCard },
                                           SceneOption { "A:scene=glare", SceneKind::Glare },
                                           SceneOption { "A:scene=white", SceneKind::WhiteDesk },
                                           SceneOption { "A:scene=receipt", SceneKind::Receipt },
                                           SceneOption { "A:scene=keyboard", SceneKind::Keyboard },
                                           SceneOption { "A:scene=beach", SceneKind::Desk },
                                           SceneOption { "A:scene=", SceneKind::Desk }));

} // namespace
