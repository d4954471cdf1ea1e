// When a camera's exposure has settled after a start: the dark first frames are no
// still, a steady picture is one after a few frames, and a camera whose picture never
// steadies (or that sends under a frame a second) settles by the cap.
#include "exposuresettle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using lensel::ExposureSettle;
using namespace std::chrono_literals;

namespace {

cv::Mat grey(double level)
{
    return cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(level));
}

struct Frames
{
    const char* label;
    std::vector<double> levels; // the frames' brightness, in order
    std::chrono::milliseconds interval; // between frames
    int settledAt; // the first frame (from 1) after which it is settled; 0: never
};

void PrintTo(const Frames& r, std::ostream* os)
{
    *os << r.label;
}

class Settling : public ::testing::TestWithParam<Frames>
{
};

TEST_P(Settling, AfterAFewSteadyFrames)
{
    const Frames& r = GetParam();
    ExposureSettle settle;
    auto when = ExposureSettle::Clock::now();
    int settledAt = 0;
    for (size_t i = 0; i < r.levels.size() && !settledAt; ++i) {
        settle.feed(grey(r.levels[i]), when);
        when += r.interval;
        if (settle.settled())
            settledAt = int(i) + 1;
    }
    EXPECT_EQ(settledAt, r.settledAt);
}

std::vector<double> flicker(int frames)
{
    std::vector<double> levels;
    for (int i = 0; i < frames; ++i)
        levels.push_back(i % 2 ? 90 : 150);
    return levels;
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, Settling,
    ::testing::Values(
        Frames { "Steady", { 140, 141, 140, 140 }, 33ms, 3 },
        Frames { "DarkThenSteady", { 25, 60, 100, 130, 140, 141, 141, 140 }, 33ms, 7 },
        Frames { "BrightScenesVaryByAFewPercent", { 200, 205, 201 }, 33ms, 3 },
        Frames { "NeverSteadyCappedByFrames", flicker(40), 33ms, ExposureSettle::capFrames },
        Frames {
            "UnderAFrameASecondCappedByTime", { 140, 100, 160, 125, 150, 110 }, 1500ms, ExposureSettle::capMsFrames },
        Frames {
            "UnderAFrameASecondStillBrightening", { 25, 80, 130, 160, 161, 160 }, 1500ms, ExposureSettle::capMsFrames },
        Frames { "TooFewFrames", { 25, 60 }, 33ms, 0 }),
    [](const ::testing::TestParamInfo<Frames>& p) { return std::string(p.param.label); });

TEST(Settling, StartsAgainAfterARestart)
{
    ExposureSettle settle;
    for (int i = 0; i < 3; ++i)
        settle.feed(grey(140));
    ASSERT_TRUE(settle.settled());
    settle.restart();
    EXPECT_FALSE(settle.settled());
    settle.feed(grey(20));
    EXPECT_FALSE(settle.settled());
}

TEST(Settling, BrightnessOfAFrame)
{
    cv::Mat rgb(600, 800, CV_8UC3, cv::Scalar(255, 0, 0));
    EXPECT_NEAR(ExposureSettle::brightness(rgb), 0.299 * 255, 0.5);
    rgb(cv::Rect(0, 0, 800, 300)).setTo(cv::Scalar(255, 255, 255));
    EXPECT_NEAR(ExposureSettle::brightness(rgb), (255 + 0.299 * 255) / 2, 6);
}

} // namespace
