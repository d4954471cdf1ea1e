// The virtual camera's scene script (script=FILE): what the file says is what the camera
// films, and it can be changed while the camera runs.
#include "cameraconfig.h"
#include "pagedetector.h"
#include "scenescript.h"
#include "scenesource.h"
#include "sdktest.h"
#include "stopsignal.h"
#include "virtualcamera.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdio>
#include <fstream>

namespace {

using lensel::SceneView;

// A script's text and the view it must give.
struct ParseCase
{
    const char* text;
    SceneView::Kind kind;
    int page;
};

class ScriptText : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ScriptText, NamesTheView)
{
    const SceneView view = lensel::SceneScript::parse(GetParam().text);
    EXPECT_EQ(view.kind, GetParam().kind);
    EXPECT_EQ(view.page, GetParam().page);
}

// Parsing has no failure result. Leading blanks are skipped and only the first line counts, so "
// page 12\nempty" is page 12. A number that is missing, zero or not a number becomes 1, and
// unknown words or an empty text mean page 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, ScriptText,
    ::testing::Values(ParseCase { "page 3", SceneView::Page, 3 }, ParseCase { "  page 12\nempty", SceneView::Page, 12 },
                      ParseCase { "empty\n", SceneView::Empty, 1 }, ParseCase { "moving 2", SceneView::Moving, 2 },
                      ParseCase { "moving", SceneView::Moving, 1 }, ParseCase { "page 0", SceneView::Page, 1 },
                      ParseCase { "page two", SceneView::Page, 1 }, ParseCase { "", SceneView::Page, 1 },
                      ParseCase { "a cat", SceneView::Page, 1 }));

TEST(ScriptOption, IsItsOwnOption)
{
    // The path keeps its inner blank but loses those around it, and ends at the semicolon.
    // "script=" with no value is the same as no script.
    const auto cams = lensel::CameraConfig::parse("Desk:fps=5,script= /tmp/a b/script ;Plain;Blank:script=");
    ASSERT_EQ(cams.size(), 3u);
    EXPECT_EQ(cams[0].sceneScript, "/tmp/a b/script");
    EXPECT_EQ(cams[0].fps, 5);
    EXPECT_EQ(cams[1].sceneScript, "");
    EXPECT_EQ(cams[2].sceneScript, "");
}

// Writes the script the way a test should: a whole new file renamed over the old one.
void writeScript(const std::string& path, const std::string& text)
{
    const std::string part = path + ".part";
    {
        // The inner block closes the stream, so the text is on file before the rename. The rename
        // then swaps the names in one step: a camera reading meanwhile finds the old script or the
        // new one, not half of one.
        std::ofstream out(part, std::ios::trunc);
        out << text << "\n";
    }
    ASSERT_EQ(std::rename(part.c_str(), path.c_str()), 0);
}

double meanDifference(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat diff;
    // Both pictures must have the same size and type. The result is the mean over all pixels and
    // the three channels, 0 when they are equal.
    cv::absdiff(a, b, diff);
    const cv::Scalar m = cv::mean(diff);
    return (m[0] + m[1] + m[2]) / 3.0;
}

// Two ways to the same script: source is asked for single pictures, camera delivers frames through
// an open stream.
class ScriptedCamera : public ::testing::Test
{
protected:
    // Must stay the first member. Members are initialised in the order they are declared, and
    // script, source and the camera's spec() all need the folder.
    sdktest::TempDir dir;
    std::string script = dir.file("scene.txt");
    lensel::SceneSource source { lensel::SceneKind::Desk, script };
    lensel::VirtualCamera camera { spec(), std::make_unique<lensel::SceneSource>(lensel::SceneKind::Desk, script) };
    const lensel::Resolution size { 640, 480 };

    lensel::VirtualCameraSpec spec() const
    {
        lensel::VirtualCameraSpec s;
        s.name = "Scripted";
        s.resolutions = { { 640, 480 } };
        s.sceneScript = dir.file("scene.txt");
        return s;
    }

    // What the camera films now, with the same frame counter each time.
    cv::Mat still()
    {
        // With the counter fixed, equal scripts give equal pixels, so the tests can ask for a
        // difference of exactly 0.
        cv::Mat rgb;
        source.picture(size, 1, {}, rgb, false);
        return rgb;
    }
};

TEST_F(ScriptedCamera, FollowsTheFile)
{
    // One source serves the whole test, so each changed result shows that the file was looked at
    // again. A missing file means page 1, both here and after the removal at the end.
    const cv::Mat usual = still(); // no file yet: page 1
    const auto usualPage = lensel::PageDetector::detect(usual);
    ASSERT_TRUE(usualPage);

    writeScript(script, "page 1");
    EXPECT_EQ(meanDifference(still(), usual), 0.0);

    writeScript(script, "page 2");
    const cv::Mat second = still();
    EXPECT_GT(meanDifference(second, usual), 5.0);
    const auto secondPage = lensel::PageDetector::detect(second);
    ASSERT_TRUE(secondPage); // a page still, lying elsewhere
    EXPECT_GT(cv::norm(secondPage->quad[0] - usualPage->quad[0]), 10.0);

    writeScript(script, "empty");
    EXPECT_FALSE(lensel::PageDetector::detect(still()));

    writeScript(script, "page 2");
    EXPECT_EQ(meanDifference(still(), second), 0.0); // the same page lies the same way again

    std::remove(script.c_str());
    EXPECT_EQ(meanDifference(still(), usual), 0.0);
}

TEST_F(ScriptedCamera, MovingPageChangesOnEveryFrame)
{
    writeScript(script, "moving 3");
    ASSERT_EQ(camera.openStream(size, 0), CAM_OK);
    lensel::StopSignal stop;
    cv::Mat previous;
    for (int i = 0; i < 5; ++i) {
        cv::Mat frame;
        ASSERT_EQ(camera.readFrame(frame, stop), CAM_OK);
        // The first frame has nothing to be compared with, so five frames give four comparisons.
        if (!previous.empty()) {
            EXPECT_GT(meanDifference(frame, previous), 5.0) << "frame " << i;
        }
        // The clone has pixels of its own, so filling the next frame can't change the one kept for
        // comparison.
        previous = frame.clone();
    }
    // Changed while the stream is open: the very next frame must already show the page at rest.
    writeScript(script, "page 3");
    cv::Mat a, b;
    ASSERT_EQ(camera.readFrame(a, stop), CAM_OK);
    ASSERT_EQ(camera.readFrame(b, stop), CAM_OK);
    EXPECT_LT(meanDifference(a, b), 0.5); // at rest: only the frame counter changes
    camera.closeStream();
}

} // namespace
