// Book captures through the C interface: an open book under a virtual camera becomes its
// left page then its right page (Cam_CameraCaptureBookFile, both files or none), or both
// side by side in the one file Cam_CameraCaptureFile writes.
#include "lenselbook.h"
#include "scenerenderer.h"
#include "sdktest.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

std::set<std::string> filesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

IMAGEPARAM bookParam(int cropType = 2)
{
    IMAGEPARAM p = sdktest::zeroParam();
    p.nCropType = cropType;
    p.bRemoveFinger = true;
    return p;
}

class BookStills : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sdktest::useCameras("Book:scene=book,res=1600x1200;Sheet:res=1280x960");
        ASSERT_EQ(Cam_SetCameraResolution(0, 1600, 1200), CAM_OK);
        ASSERT_EQ(Cam_SetCameraFormat(0, 0), CAM_OK);
        ASSERT_EQ(sdktest::startStreaming(0), CAM_OK);
        ASSERT_FALSE(dir.path().empty());
    }
    void TearDown() override { Cam_CameraCaptureStop(); }

    cv::Mat read(const std::string& name) const { return cv::imread(dir.file(name), cv::IMREAD_COLOR); }

    sdktest::TempDir dir;
};

} // namespace

TEST_F(BookStills, AnOpenBookGivesItsLeftPageThenItsRightPage)
{
    int64_t pages = -1;
    ASSERT_EQ(Cam_CameraCaptureBookFile(0, dir.file("image_001.jpg").c_str(), dir.file("image_002.jpg").c_str(),
                                        bookParam(), &pages),
              CAM_OK);
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string> { "image_001.jpg", "image_002.jpg" }));
    const cv::Mat left = read("image_001.jpg"), right = read("image_002.jpg");
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    // Pages, upright, each about half the spread: far less than the frame, taller than wide.
    for (const cv::Mat& page : { left, right }) {
        EXPECT_LT(page.cols, page.rows);
        EXPECT_LT(page.cols, 1600 * 3 / 5);
        EXPECT_GT(page.cols, 1600 / 5);
    }
    // The left page is the one whose paper darkens into the fold on its right.
    auto edgeMean = [](const cv::Mat& m, bool rightSide) {
        const int w = m.cols / 25;
        return cv::mean(m.colRange(rightSide ? m.cols - w : 0, rightSide ? m.cols : w))[0];
    };
    EXPECT_LT(edgeMean(left, true), edgeMean(left, false));
    EXPECT_LT(edgeMean(right, false), edgeMean(right, true));
}

TEST_F(BookStills, OtherCropsGiveOneFile)
{
    for (int crop : { 0, 1 }) {
        int64_t pages = -1;
        const std::string a = "crop" + std::to_string(crop) + "-a.png", b = "crop" + std::to_string(crop) + "-b.png";
        ASSERT_EQ(Cam_CameraCaptureBookFile(0, dir.file(a).c_str(), dir.file(b).c_str(), bookParam(crop), &pages),
                  CAM_OK);
        EXPECT_EQ(pages, 1) << crop;
        EXPECT_TRUE(fs::exists(dir.file(a))) << crop;
        EXPECT_FALSE(fs::exists(dir.file(b))) << crop;
    }
    EXPECT_EQ(read("crop0-a.png").size(), cv::Size(1600, 1200));
}

TEST_F(BookStills, OneFileAskedForHoldsBothPagesSideBySide)
{
    int64_t pages = 0;
    ASSERT_EQ(Cam_CameraCaptureBookFile(0, dir.file("l.jpg").c_str(), dir.file("r.jpg").c_str(), bookParam(), &pages),
              CAM_OK);
    ASSERT_EQ(pages, 2);
    ASSERT_EQ(Cam_CameraCaptureFile(0, dir.file("both.jpg").c_str(), bookParam()), CAM_OK);
    const cv::Mat both = read("both.jpg"), left = read("l.jpg"), right = read("r.jpg");
    ASSERT_FALSE(both.empty());
    EXPECT_EQ(both.cols, left.cols + right.cols);
    EXPECT_EQ(both.rows, std::max(left.rows, right.rows));
}

TEST_F(BookStills, AFailedPageLeavesNeitherFile)
{
    // The right page's folder is not there: the left page, written first, goes too.
    int64_t pages = -1;
    EXPECT_EQ(Cam_CameraCaptureBookFile(0, dir.file("image_001.jpg").c_str(), dir.file("gone/image_002.jpg").c_str(),
                                        bookParam(), &pages),
              CAM_ERR_IO);
    EXPECT_EQ(pages, 0);
    EXPECT_TRUE(filesIn(dir.path()).empty()); // nor a temporary file

    // And a name taken by a folder cannot be renamed over: the left page, already in
    // place, is taken back.
    fs::create_directory(dir.file("image_004.jpg"));
    EXPECT_EQ(Cam_CameraCaptureBookFile(0, dir.file("image_003.jpg").c_str(), dir.file("image_004.jpg").c_str(),
                                        bookParam(), &pages),
              CAM_ERR_IO);
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string> { "image_004.jpg" }));
}

TEST_F(BookStills, BadArgumentsWriteNothing)
{
    const std::string a = dir.file("a.jpg"), b = dir.file("b.jpg");
    int64_t pages = -1;
    struct Case
    {
        const char* name;
        const char* left;
        const char* right;
        int64_t* pages;
    };
    const std::string png = dir.file("b.png"), none = dir.file("b");
    for (const Case& c :
         { Case { "no left path", nullptr, b.c_str(), &pages }, Case { "no right path", a.c_str(), nullptr, &pages },
           Case { "empty right path", a.c_str(), "", &pages }, Case { "no page count", a.c_str(), b.c_str(), nullptr },
           Case { "the same path twice", a.c_str(), a.c_str(), &pages },
           Case { "two types", a.c_str(), png.c_str(), &pages },
           Case { "no type", a.c_str(), none.c_str(), &pages } }) {
        pages = -1;
        EXPECT_EQ(Cam_CameraCaptureBookFile(0, c.left, c.right, bookParam(), c.pages), CAM_ERR_INPUT) << c.name;
        if (c.pages) {
            EXPECT_EQ(pages, 0) << c.name;
        }
    }
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST_F(BookStills, TheJournalNamesBothPathsAndThePagesWritten)
{
    const std::string journal = dir.file("calls.jsonl");
    setenv("LENSEL_TRACE", journal.c_str(), 1);
    int64_t pages = 0;
    const int64_t rc
        = Cam_CameraCaptureBookFile(7, dir.file("l.jpg").c_str(), dir.file("r.jpg").c_str(), bookParam(), &pages);
    unsetenv("LENSEL_TRACE");
    ASSERT_EQ(rc, CAM_OK);
    std::ifstream in(journal);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    const QJsonObject call = QJsonDocument::fromJson(QByteArray::fromStdString(last)).object();
    EXPECT_EQ(call.value("call").toString(), "Cam_CameraCaptureBookFile");
    const QJsonArray args = call.value("args").toArray();
    ASSERT_EQ(args.size(), 5);
    EXPECT_EQ(args[0].toInt(), 7);
    EXPECT_EQ(args[1].toString().toStdString(), dir.file("l.jpg"));
    EXPECT_EQ(args[2].toString().toStdString(), dir.file("r.jpg"));
    EXPECT_EQ(args[3].toObject().value("nCropType").toInt(), 2);
    EXPECT_TRUE(args[3].toObject().value("bRemoveFinger").toBool());
    EXPECT_EQ(args[4].toInt(), 2);
    EXPECT_EQ(call.value("status").toInt(), 0);
    EXPECT_EQ(call.value("device").toInt(-1), 0);
}

TEST_F(BookStills, BothPagesComeInTheColourModeAskedFor)
{
    IMAGEPARAM p = bookParam();
    p.nColorType = 1; // grey
    int64_t pages = 0;
    ASSERT_EQ(Cam_CameraCaptureBookFile(0, dir.file("l.png").c_str(), dir.file("r.png").c_str(), p, &pages), CAM_OK);
    ASSERT_EQ(pages, 2);
    for (const char* name : { "l.png", "r.png" })
        EXPECT_EQ(cv::imread(dir.file(name), cv::IMREAD_UNCHANGED).channels(), 1) << name;
}

namespace {

// Frames that show green (the outline's colour, which no scene pixel has) on the
// gutter's middle (as the scene has it; the detector may put it a little aside),
// counted on the frame thread.
std::atomic<int> g_gutterShown { 0 };
std::atomic<int> g_frames { 0 };
std::mutex g_gutterMutex;
std::array<cv::Point2f, 2> g_gutter;

int32_t watchGutter(void* data, int32_t, int32_t width, int32_t height, int32_t)
{
    std::array<cv::Point2f, 2> gutter;
    {
        std::lock_guard<std::mutex> lock(g_gutterMutex);
        gutter = g_gutter;
    }
    const auto* rgb = static_cast<const unsigned char*>(data);
    int green = 0;
    for (int i = 1; i < 4; ++i) {
        const cv::Point2f p = gutter[0] + (gutter[1] - gutter[0]) * (0.2f + 0.15f * float(i));
        for (int dx = -16; dx <= 16; ++dx) {
            const int x = int(p.x) + dx, y = int(p.y);
            if (x < 0 || x >= width || y < 0 || y >= height)
                continue;
            const unsigned char* px = rgb + (size_t(y) * size_t(width) + size_t(x)) * 3;
            green += px[1] > 200 && px[0] < 40 && px[2] < 100;
        }
    }
    if (green >= 3)
        ++g_gutterShown;
    ++g_frames;
    return 0;
}

} // namespace

TEST_F(BookStills, TheLivePictureShowsTheGutterInBookMode)
{
    Cam_CameraCaptureStop();
    {
        std::lock_guard<std::mutex> lock(g_gutterMutex);
        g_gutter = lensel::SceneRenderer::render({ 1600, 1200 }, lensel::SceneKind::OpenBook)->gutter;
    }
    auto framesFrom
        = [](int after, int count) { return sdktest::waitUntil([&] { return g_frames.load() >= after + count; }); };
    // Auto-crop alone: the spread's outline, no line between its pages.
    Cam_SetAutoCrop(1);
    ASSERT_EQ(Cam_CameraCaptureStart(0, watchGutter), CAM_OK);
    ASSERT_TRUE(framesFrom(0, 20));
    EXPECT_EQ(g_gutterShown.load(), 0);
    // Book mode: the gutter too, with auto-crop on or off.
    ASSERT_EQ(Cam_SetBookMode(1), CAM_OK);
    Cam_SetAutoCrop(0);
    EXPECT_TRUE(sdktest::waitUntil([] { return g_gutterShown.load() > 3; }));
    ASSERT_EQ(Cam_SetBookMode(0), CAM_OK);
    Cam_CameraCaptureStop();
    Cam_SetAutoCrop(0);
}
