// Book mode's pages, on pictures of open books made here: a spread cut at its gutter
// into its left and right page, curved pages flattened (by their print, or by their
// edges alone), fingers over the margins taken out.
#include "bookpictures.h"
#include "bookstill.h"
#include "disparityfield.h"
#include "fingers.h"
#include "pageproportion.h"
#include "stillprocessor.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <tuple>

using namespace lensel;
using booktest::BookPicture;
using booktest::FlatPage;

namespace {

const cv::Scalar kGreen(40, 160, 60);
const cv::Scalar kRed(200, 40, 40);

// How far the flat page's dot rows stray from straight: the largest spread of a row's
// dot centres, as a share of the page's height (0 when a row was not seen at all).
double bend(const cv::Mat& rgb, const std::vector<double>& dotRows, size_t* rowsSeen = nullptr)
{
    double worst = 0;
    size_t seen = 0;
    for (const std::vector<double>& row : booktest::dotCentres(rgb, dotRows)) {
        if (row.size() < 6)
            continue;
        ++seen;
        const auto [lo, hi] = std::minmax_element(row.begin(), row.end());
        worst = std::max(worst, (*hi - *lo) / rgb.rows);
    }
    if (rowsSeen)
        *rowsSeen = seen;
    return worst;
}

// Pixels within a small distance of a colour.
int near(const cv::Mat& rgb, const cv::Scalar& colour, double within = 40)
{
    cv::Mat mask;
    cv::inRange(rgb, colour - cv::Scalar::all(within), colour + cv::Scalar::all(within), mask);
    return cv::countNonZero(mask);
}

BookLayout layoutOf(const BookPicture& b, bool spread)
{
    BookLayout layout;
    layout.outline = PageQuad { b.outline[0], b.outline[1], b.outline[2], b.outline[3] };
    if (spread)
        layout.gutter = Gutter { b.gutter[0], b.gutter[1] };
    return layout;
}

// A rectangle width x height, turned by `tilt` about the picture's x axis and `turn`
// about its y axis, 3 heights before a camera of focal length f looking at (800, 600).
PageCorners seenInPerspective(double width, double height, double tilt, double turn, double f)
{
    const cv::Matx33d rx(1, 0, 0, 0, std::cos(tilt), -std::sin(tilt), 0, std::sin(tilt), std::cos(tilt));
    const cv::Matx33d ry(std::cos(turn), 0, std::sin(turn), 0, 1, 0, -std::sin(turn), 0, std::cos(turn));
    PageCorners quad;
    const cv::Vec3d corners[4] = { { -width / 2, -height / 2, 0 },
                                   { width / 2, -height / 2, 0 },
                                   { width / 2, height / 2, 0 },
                                   { -width / 2, height / 2, 0 } };
    for (size_t i = 0; i < 4; ++i) {
        const cv::Vec3d p = ry * (rx * corners[i]) + cv::Vec3d(0, 0, 3 * height);
        quad[i] = cv::Point2f(float(800 + f * p[0] / p[2]), float(600 + f * p[1] / p[2]));
    }
    return quad;
}
} // namespace

TEST(BookStill, FlattensACurvedPageSoItsRowsComeOutStraight)
{
    const FlatPage flat = booktest::flatPage({ 900, 1300 }, 7, cv::Scalar());
    const BookPicture seen = booktest::single(flat.rgb, { 1600, 1200 });
    const auto pages = BookStill::pages(seen.rgb, layoutOf(seen, false), false);
    ASSERT_EQ(pages.size(), 1u);
    size_t rows = 0;
    EXPECT_LT(bend(pages[0].picture, flat.dotRows, &rows), 0.008);
    EXPECT_EQ(rows, flat.dotRows.size());
    // The same outline cut out in perspective alone leaves the rows bent.
    const cv::Mat crop = StillProcessor::cropAndTurn(
        seen.rgb, PageQuad { seen.outline[0], seen.outline[1], seen.outline[2], seen.outline[3] }, 0);
    EXPECT_GT(bend(crop, flat.dotRows), 0.025);
}

TEST(BookStill, SplitsASpreadAtItsGutterIntoTheLeftThenTheRightPage)
{
    const FlatPage left = booktest::flatPage({ 800, 1150 }, 11, kGreen);
    const FlatPage right = booktest::flatPage({ 800, 1150 }, 12, kRed);
    const BookPicture seen = booktest::spread(left.rgb, right.rgb, { 2000, 1500 });
    const auto pages = BookStill::pages(seen.rgb, layoutOf(seen, true), false);
    ASSERT_EQ(pages.size(), 2u);
    const int mark = left.rgb.cols / 5 * left.rgb.rows / 20;
    // Each page whole, and nothing of the other.
    EXPECT_GT(near(pages[0].picture, kGreen), mark / 2);
    EXPECT_EQ(near(pages[0].picture, kRed), 0);
    EXPECT_GT(near(pages[1].picture, kRed), mark / 2);
    EXPECT_EQ(near(pages[1].picture, kGreen), 0);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_LT(bend(pages[i].picture, left.dotRows), 0.01) << "page " << i;
        // About the flat page's shape: squeezed print spread out again, no desk taken in.
        const double aspect = double(pages[i].picture.cols) / pages[i].picture.rows;
        EXPECT_NEAR(aspect, 800.0 / 1150.0, 0.1) << "page " << i;
    }
}

TEST(BookStill, FlattensAPageWithoutPrintByItsEdges)
{
    const FlatPage blank = booktest::flatPage({ 900, 1300 }, 3, cv::Scalar(), false);
    const BookPicture seen = booktest::single(blank.rgb, { 1600, 1200 });
    const auto pages = BookStill::pages(seen.rgb, layoutOf(seen, false), false);
    ASSERT_EQ(pages.size(), 1u);
    const cv::Mat& page = pages[0].picture;
    EXPECT_LT(bend(page, blank.dotRows), 0.012);
    // Cut to its own curved edges: no desk along the top or the bottom (but in the
    // corners, where the edges bend fastest).
    cv::Mat gray;
    cv::cvtColor(page, gray, cv::COLOR_RGB2GRAY);
    const cv::Range along(gray.cols / 20, gray.cols - gray.cols / 20);
    double least = 0;
    cv::minMaxLoc(gray(cv::Range(0, 2), along), &least);
    EXPECT_GT(least, 150);
    cv::minMaxLoc(gray(cv::Range(gray.rows - 2, gray.rows), along), &least);
    EXPECT_GT(least, 150);
}

TEST(BookStill, SplitsInThePrintsGapNotThroughPrint)
{
    const FlatPage left = booktest::flatPage({ 800, 1150 }, 21, kGreen);
    const FlatPage right = booktest::flatPage({ 800, 1150 }, 22, kRed);
    const BookPicture seen = booktest::spread(left.rgb, right.rgb, { 2000, 1500 });
    const double width = seen.outline[1].x - seen.outline[0].x;
    struct Case
    {
        const char* name;
        BookLayout layout;
    };
    BookLayout aside = layoutOf(seen, true);
    // The detector's gutter a little into the right page, across its print.
    aside.gutter->top.x += float(0.04 * width);
    aside.gutter->bottom.x += float(0.04 * width);
    // The book filling the view: no desk to find it by.
    BookPicture filling = seen;
    const cv::Rect pages(int(seen.outline[0].x) + 4, int(seen.outline[0].y) + 40, int(width) - 8,
                         int(seen.outline[3].y - seen.outline[0].y) - 80);
    filling.rgb = seen.rgb(pages).clone();
    for (const auto& [name, picture, layout] :
         { std::tuple<const char*, const BookPicture*, BookLayout> { "the gutter aside", &seen, aside },
           std::tuple<const char*, const BookPicture*, BookLayout> { "no outline", &filling, BookLayout {} } }) {
        const auto got = BookStill::pages(picture->rgb, layout, false);
        ASSERT_EQ(got.size(), 2u) << name;
        const double foldX = picture == &seen ? seen.gutter[0].x : seen.gutter[0].x - pages.x;
        const double cutX = 0.5 * (got[0].region.quad[1].x + got[0].region.quad[2].x);
        EXPECT_NEAR(cutX, foldX, 0.015 * width) << name;
        EXPECT_EQ(near(got[0].picture, kRed), 0) << name;
    }
}

TEST(BookStill, FlattensACurledPageTheDetectorMissedOnAPlainDesk)
{
    const FlatPage flat = booktest::flatPage({ 900, 1300 }, 7, cv::Scalar());
    const BookPicture seen = booktest::single(flat.rgb, { 1600, 1200 });
    const auto pages = BookStill::pages(seen.rgb, BookLayout {}, false);
    ASSERT_EQ(pages.size(), 1u);
    const cv::Mat& page = pages[0].picture;
    size_t rows = 0;
    EXPECT_LT(bend(page, flat.dotRows, &rows), 0.01);
    EXPECT_EQ(rows, flat.dotRows.size());
    // Cut to the sheet: no desk along the top or the bottom.
    cv::Mat gray;
    cv::cvtColor(page, gray, cv::COLOR_RGB2GRAY);
    const cv::Range along(gray.cols / 5, gray.cols - gray.cols / 5);
    EXPECT_GT(cv::mean(gray(cv::Range(0, 3), along))[0], 150);
    EXPECT_GT(cv::mean(gray(cv::Range(gray.rows - 3, gray.rows), along))[0], 150);
}

TEST(RectangleProportion, FromTheCornersOrWithTheUsualFocalLengthWhereTheyTellNone)
{
    const double f = 1400;
    struct Case
    {
        const char* name;
        double tilt, turn, guess;
        bool told;
    } cases[] = {
        { "leaning both ways: the corners tell", 0.5, 0.35, 0, true },
        { "leaning back only: top and bottom parallel, no guess", 0.6, 0, 0, false },
        { "leaning back only, the focal length guessed", 0.6, 0, f, true },
        { "seen square on, the focal length guessed", 0, 0, f, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<double> aspect
            = rectangleProportion(seenInPerspective(700, 1000, c.tilt, c.turn, f), { 800, 600 }, c.guess);
        ASSERT_EQ(aspect.has_value(), c.told);
        if (aspect) {
            EXPECT_NEAR(*aspect, 0.7, 0.01);
        }
    }
    // A guess half the camera's focal length still comes nearer than the page as seen.
    const PageCorners leaning = seenInPerspective(700, 1000, 0.6, 0, f);
    const double seen = (cv::norm(leaning[1] - leaning[0]) + cv::norm(leaning[2] - leaning[3]))
        / (cv::norm(leaning[3] - leaning[0]) + cv::norm(leaning[2] - leaning[1]));
    const std::optional<double> rough = rectangleProportion(leaning, { 800, 600 }, f / 2);
    ASSERT_TRUE(rough.has_value());
    EXPECT_LT(std::abs(*rough - 0.7), std::abs(seen - 0.7));
}

TEST(BookStill, KeepsTheWholePictureWhenNoPageWasFound)
{
    const cv::Mat picture(600, 800, CV_8UC3, cv::Scalar(60, 50, 40));
    const auto pages = BookStill::pages(picture, BookLayout {}, true);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].picture.size(), picture.size());
    EXPECT_EQ(cv::norm(pages[0].picture, picture, cv::NORM_INF), 0);
}

TEST(Fingers, FillsFingersOverTheMarginWithPaperAndLeavesThePrintAlone)
{
    const FlatPage flat = booktest::flatPage({ 900, 1300 }, 5, cv::Scalar());
    BookPicture seen = booktest::single(flat.rgb, { 1600, 1200 });
    // Two fingers over the outer margin and one over the bottom, from the desk.
    const cv::Point2f tr = seen.outline[1], br = seen.outline[2], bl = seen.outline[3];
    booktest::finger(seen.rgb, tr + cv::Point2f(60, 380), tr + cv::Point2f(-40, 360), 34);
    booktest::finger(seen.rgb, br + cv::Point2f(60, -300), br + cv::Point2f(-45, -320), 34);
    booktest::finger(seen.rgb, (bl + br) * 0.5f + cv::Point2f(0, 70), (bl + br) * 0.5f + cv::Point2f(-10, -35), 34);
    const cv::Scalar skin(222, 168, 140);

    const auto held = BookStill::pages(seen.rgb, layoutOf(seen, false), false);
    const auto freed = BookStill::pages(seen.rgb, layoutOf(seen, false), true);
    ASSERT_EQ(held.size(), 1u);
    ASSERT_EQ(freed.size(), 1u);
    const cv::Mat& before = held[0].picture;
    const cv::Mat& after = freed[0].picture;
    ASSERT_EQ(before.size(), after.size());
    EXPECT_GT(near(before, skin, 20), int(0.005 * before.total()));
    EXPECT_LT(near(after, skin, 20), int(0.0005 * after.total()));
    // Paper where they were: as light as the page around.
    cv::Mat gray;
    cv::cvtColor(after, gray, cv::COLOR_RGB2GRAY);
    EXPECT_GT(cv::mean(gray.colRange(gray.cols * 19 / 20, gray.cols))[0], 200);
    // The print they did not cover is as it was.
    const cv::Rect print(before.cols / 6, before.rows / 6, before.cols * 2 / 3, before.rows / 2);
    EXPECT_EQ(cv::norm(before(print), after(print), cv::NORM_INF), 0);
}

TEST(Fingers, LeavesALargeColouredAreaAtTheBorderAlone)
{
    // A coloured slip pasted in at the foot of the page is no finger.
    cv::Mat page(1000, 700, CV_8UC3, cv::Scalar(236, 231, 220));
    page(cv::Rect(0, 650, 420, 350)).setTo(cv::Scalar(200, 150, 110));
    const cv::Mat before = page.clone();
    PageRegion region;
    EXPECT_EQ(Fingers::remove(page, region), 0);
    EXPECT_EQ(cv::norm(before, page, cv::NORM_INF), 0);
    // Nor a finger that comes in over the gutter, where none can: that is the other page.
    booktest::finger(page, cv::Point2f(-20, 300), cv::Point2f(60, 310), 30);
    const cv::Mat fingered = page.clone();
    region.sides[3] = SideKind::Gutter;
    EXPECT_EQ(Fingers::remove(page, region), 0);
    EXPECT_EQ(cv::norm(fingered, page, cv::NORM_INF), 0);
}

TEST(DisparityField, RecoversHowLinesBendFromCurvesOfKnownAndUnknownLevel)
{
    const auto truth = [](double a, double b) { return 0.04 * std::sin(CV_PI * a) * (1 - b) + 0.02 * a * a * b; };
    struct Case
    {
        const char* name;
        bool edges; // the top and bottom edge, at their known levels
    };
    for (const Case& c : { Case { "lines and edges", true }, Case { "lines alone", false } }) {
        std::vector<LevelCurve> curves;
        for (int k = 1; k <= 12; ++k) {
            LevelCurve line;
            const double level = k / 13.0;
            for (int i = 0; i <= 40; ++i)
                line.points.emplace_back(i / 40.0, level + truth(i / 40.0, level));
            curves.push_back(line);
        }
        if (c.edges)
            for (double level : { 0.0, 1.0 }) {
                LevelCurve edge;
                edge.level = level;
                for (int i = 0; i <= 40; ++i)
                    edge.points.emplace_back(i / 40.0, level + truth(i / 40.0, level));
                curves.push_back(edge);
            }
        const DisparityField field = DisparityField::fit(curves, DisparityField::Settings {});
        for (double a = 0; a <= 1.001; a += 0.125)
            for (double b = 0.1; b <= 0.901; b += 0.2) {
                // Lines alone do not tell where each lies on the flat page: only how they
                // bend, which is the same at every point of a row up to the row's own
                // shift.
                const double want = c.edges ? truth(a, b) : truth(a, b) - truth(0.5, b);
                const double got = c.edges ? field(a, b) : field(a, b) - field(0.5, b);
                EXPECT_NEAR(got, want, 0.002) << c.name << " at " << a << ", " << b;
            }
    }
}
