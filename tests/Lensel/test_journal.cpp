// The LENSEL_TRACE journal: one complete JSON line per call, arguments and status.
#include "jsonline.h"
#include "sdktest.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// Drops the frame; the journal tests need a stream that runs, not its pictures.
int32_t ignoreFrame(void*, int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

class Journal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Desk Camera is device 0 and has two sizes; Spare is device 1 and may not be opened. The
        // expected arguments below rest on both. The trace is set afterwards, so this step leaves
        // nothing in the journal.
        sdktest::useCameras("Desk Camera:res=640x480/320x240;Spare:denied");
        trace = dir.file("trace.jsonl");
        setenv("LENSEL_TRACE", trace.c_str(), 1);
    }
    void TearDown() override
    {
        Cam_CameraCaptureStop();
        unsetenv("LENSEL_TRACE");
    }

    std::vector<std::string> rawLines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(trace);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }

    // Every line parsed; a line that is not one JSON object fails the test.
    std::vector<QJsonObject> lines() const
    {
        // A bad line is reported but still adds an (empty) object, so the indexes here stay in
        // step with the file's lines.
        std::vector<QJsonObject> out;
        for (const std::string& raw : rawLines()) {
            QJsonParseError err {};
            const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(raw), &err);
            EXPECT_EQ(err.error, QJsonParseError::NoError) << raw;
            EXPECT_TRUE(doc.isObject()) << raw;
            out.push_back(doc.object());
        }
        return out;
    }

    static QJsonArray args(const QJsonObject& line) { return line.value("args").toArray(); }

    sdktest::TempDir dir;
    std::string trace;
};

QJsonArray arr(std::initializer_list<QJsonValue> v)
{
    return QJsonArray(v);
}

TEST_F(Journal, StartUpSequenceWithArgumentsAndStatus)
{
    int64_t n = 0, w = 0, h = 0, access = 0;
    char name[256] = {};
    Cam_Init();
    Cam_GetDevCount(&n);
    Cam_GetDevAccess(1, &access);
    Cam_GetDevName(0, name);
    // The name calls for formats and sizes take an index but no device, so each follows the count
    // call that chooses the camera. Index 1 is the second entry: for sizes, 320 x 240 out of
    // 640x480/320x240.
    Cam_GetCameraFormatCount(0, &n);
    Cam_GetCameraFormatName(1, name);
    Cam_GetCameraResolutionCount(0, 0, &n);
    Cam_GetCameraResolutionName(1, &w, &h);
    Cam_SetAutoCrop(1);
    Cam_SetCameraResolution(0, 640, 480);
    Cam_SetCameraFormat(0, 0);
    Cam_CameraCaptureStart(0, ignoreFrame);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // frames flow; none is journalled
    Cam_CameraCaptureStop();
    // Two calls that must fail: there is no device 9, and no camera offers a size of 1 x 1.
    Cam_GetDevName(9, name);
    Cam_SetCameraResolution(0, 1, 1);

    // One expected line. Arguments that the call fills in appear as the values handed back, so
    // Cam_GetDevCount has [2]. After a failure there is no value to show, and the name of device 9
    // is null.
    struct Expect
    {
        const char* call;
        QJsonArray args;
        int status;
    };
    const std::vector<Expect> expected = {
        { "Cam_Init", {}, 0 },
        { "Cam_GetDevCount", arr({ 2 }), 0 },
        { "Cam_GetDevAccess", arr({ 1, CAM_ACCESS_DENIED }), 0 },
        { "Cam_GetDevName", arr({ 0, "Desk Camera" }), 0 },
        { "Cam_GetCameraFormatCount", arr({ 0, 2 }), 0 },
        { "Cam_GetCameraFormatName", arr({ 1, "YUYV" }), 0 },
        { "Cam_GetCameraResolutionCount", arr({ 0, 0, 2 }), 0 },
        { "Cam_GetCameraResolutionName", arr({ 1, 320, 240 }), 0 },
        { "Cam_SetAutoCrop", arr({ 1 }), 0 },
        { "Cam_SetCameraResolution", arr({ 0, 640, 480 }), 0 },
        { "Cam_SetCameraFormat", arr({ 0, 0 }), 0 },
        { "Cam_CameraCaptureStart", {}, 0 }, // args checked below
        { "Cam_CameraCaptureStop", {}, 0 },
        { "Cam_GetDevName", arr({ 9, QJsonValue::Null }), CAM_ERR_DEVICE },
        { "Cam_SetCameraResolution", arr({ 0, 1, 1 }), CAM_ERR_INPUT },
    };
    const std::vector<QJsonObject> got = lines();
    // Fifteen calls give fifteen lines; a line for a delivered frame would break the count. It is
    // an ASSERT because the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expected[i].call);
        EXPECT_EQ(got[i].value("call").toString(), QString(expected[i].call));
        // The default of -99 keeps a missing or non-numeric status from passing for 0.
        EXPECT_EQ(got[i].value("status").toInt(-99), expected[i].status);
        if (std::string(expected[i].call) != "Cam_CameraCaptureStart") {
            EXPECT_EQ(args(got[i]), expected[i].args);
        }
    }
    // 11 is the place of Cam_CameraCaptureStart in the list above and moves if a call is added
    // before it.
    const QJsonArray start = args(got[11]);
    ASSERT_EQ(start.size(), 2);
    EXPECT_EQ(start[0].toInt(-1), 0);
    EXPECT_TRUE(start[1].isString()); // the callback's address
}

TEST_F(Journal, CaptureFileRecordsTheWholeParameterRecordByName)
{
    Cam_SetCameraResolution(0, 320, 240);
    Cam_CameraCaptureStart(0, ignoreFrame);
    // Characters outside ASCII, quotes, a backslash, a newline, a tab and a control byte: each
    // must come back unchanged once the line is parsed. The record holds a pointer to this string,
    // so it has to outlive the call.
    std::string text = "水印 \"quoted\" back\\slash\nnew\tline\x01";
    const std::string path = dir.file("image_001.png");
    IMAGEPARAM p = sdktest::zeroParam();
    p.nCropType = 1;
    p.mp4[2] = MPoint(5, -6);
    p.bIsTextEn = true;
    p.nRotate = -90;
    p.bIsWater = true;
    p.nR = 10;
    p.nG = 20;
    p.nB = 30;
    p.nFont = 36;
    p.szWaterContent = text.data();
    ASSERT_EQ(Cam_CameraCaptureFile(0, path.c_str(), p), CAM_OK);

    const std::vector<QJsonObject> got = lines();
    ASSERT_FALSE(got.empty());
    const QJsonObject& line = got.back();
    EXPECT_EQ(line.value("call").toString(), "Cam_CameraCaptureFile");
    EXPECT_EQ(line.value("status").toInt(-99), 0);
    const QJsonArray a = args(line);
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a[0].toInt(-1), 0);
    EXPECT_EQ(a[1].toString().toStdString(), path);
    const QJsonObject param = a[2].toObject();
    // Comparing whole objects fails on a field that is missing, added or renamed, so a change to
    // the record has to be made here too. Unset fields must show as 0, false or null. QJsonObject
    // does not keep the order of the text, which is why the raw line is searched afterwards.
    const QJsonObject expected {
        { "nCropType", 1 },
        { "mp4", arr({ arr({ 0, 0 }), arr({ 0, 0 }), arr({ 5, -6 }), arr({ 0, 0 }) }) },
        { "bIsTextEn", true },
        { "nRotate", -90 },
        { "nColorType", 0 },
        { "bIsWater", true },
        { "bIsWaterImage", false },
        { "szWaterImagePath", QJsonValue::Null },
        { "x", 0 },
        { "y", 0 },
        { "nR", 10 },
        { "nG", 20 },
        { "nB", 30 },
        { "nFont", 36 },
        { "szWaterContent", QString::fromStdString(text) },
        { "buffer", QJsonValue::Null },
        { "nWidth", 0 },
        { "nHeight", 0 },
        { "nSize", 0 },
        { "bColorBlance", false },
        { "bRedEn", false },
        { "bInverse", false },
        { "bColorDropOut", false },
        { "bNoise", false },
        { "bFillBorder", false },
        { "bRemoveFinger", false },
        { "bAutoCampture", false },
    };
    EXPECT_EQ(param, expected);
    // Fields in the record's own order.
    const std::string raw = rawLines().back();
    // Each search starts where the last field was found, so a field written too early is not found
    // and fails. The quotes around the name matter: without them bIsWater would also match
    // bIsWaterImage.
    size_t at = 0;
    for (const char* field : { "nCropType", "mp4", "bIsTextEn", "nRotate", "bIsWater", "szWaterContent", "buffer",
                               "bColorBlance", "bAutoCampture" }) {
        const size_t next = raw.find(std::string("\"") + field + "\"", at);
        ASSERT_NE(next, std::string::npos) << field;
        at = next;
    }
}

// The first argument is reserved and 0 from the programs: the line's "device" names the
// camera the still was asked of, the one set up last, else the streaming one.
TEST_F(Journal, CaptureFileNamesTheDeviceOfTheStill)
{
    sdktest::useCameras("Desk Camera:res=320x240;Spare Camera:res=320x240;Third:res=320x240");
    const std::string path = dir.file("image_001.png");
    const IMAGEPARAM p = sdktest::zeroParam();
    // The cases share one process and run in order, each starting from what the one before left.
    // The third sets up camera 0 while camera 2 still streams from the second.
    struct Case
    {
        const char* what;
        std::function<void()> setUp;
        int64_t status;
        QJsonValue device;
    };
    // Which camera is named: in the second case, stopping and describing the cameras anew drops
    // the earlier choice of camera 1, so the streaming camera 2 is used. In the third, camera 0
    // was set up last and wins over the streaming 2; it has no stream, so the still is refused,
    // yet the line names it.
    const std::vector<Case> cases = {
        { "camera 1 streams, set up as the program does",
          [] {
              Cam_SetCameraResolution(1, 320, 240);
              Cam_SetCameraFormat(1, 0);
              Cam_CameraCaptureStart(1, ignoreFrame);
              Cam_SetCameraResolution(1, 320, 240);
              Cam_SetCameraFormat(1, 0);
          },
          CAM_OK, 1 },
        { "camera 2 streams, nothing set up since",
          [] {
              Cam_CameraCaptureStop();
              sdktest::useCameras("Desk Camera:res=320x240;Spare Camera:res=320x240;Third:res=320x240");
              Cam_CameraCaptureStart(2, ignoreFrame);
          },
          CAM_OK, 2 },
        { "camera 0 set up while camera 2 streams", [] { Cam_SetCameraResolution(0, 320, 240); }, CAM_ERR_ORDER, 0 },
        { "no stream at all",
          [] {
              Cam_CameraCaptureStop();
              sdktest::useCameras("Desk Camera:res=320x240");
          },
          CAM_ERR_ORDER, QJsonValue::Null },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        EXPECT_EQ(Cam_CameraCaptureFile(0, path.c_str(), p), c.status);
        const QJsonObject line = lines().back();
        EXPECT_EQ(line.value("call").toString(), "Cam_CameraCaptureFile");
        EXPECT_EQ(args(line)[0].toInt(-1), 0);
        // The key must be present even when no camera can be named; its value is then null.
        ASSERT_TRUE(line.contains("device"));
        EXPECT_EQ(line.value("device"), c.device);
    }
}

TEST_F(Journal, OddBytesStillGiveValidJson)
{
    // The bytes ff, fe and 80 are not valid UTF-8 here, while 1f is a valid control character that
    // JSON must escape. The first kind is replaced, the second must survive parsing.
    std::string path = dir.file("bad\xff\xfe\x80name\x1f.jpg");
    std::string text = "\xe6\xb0"; // a cut-off character
    IMAGEPARAM p = sdktest::zeroParam();
    p.bIsWater = true;
    p.szWaterContent = text.data();
    // Written through a byte pointer, since assigning 7 to a bool would store true. The journal
    // must show JSON's true, not 7.
    reinterpret_cast<unsigned char*>(&p)[offsetof(IMAGEPARAM, bInverse)] = 7; // not a clean bool
    Cam_CameraCaptureFile(0, path.c_str(), p);
    const std::vector<QJsonObject> got = lines();
    ASSERT_EQ(got.size(), 1u);
    const QJsonObject param = args(got[0])[2].toObject();
    EXPECT_EQ(param.value("bInverse"), QJsonValue(true));
    // The character needs three bytes and has two; each stray byte becomes its own U+FFFD, hence
    // two of them.
    EXPECT_EQ(param.value("szWaterContent").toString(), QString(QChar(0xFFFD)) + QChar(0xFFFD));
    EXPECT_TRUE(args(got[0])[1].toString().contains(QChar(0x1F)));
}

TEST_F(Journal, JpegDecodingLine)
{
    // Set to 200 beforehand, so the zeros expected in the line cannot be these starting values: a
    // failed decode is journalled as 0 by 0 with null pixels.
    int64_t w = 200, h = 200;
    unsigned char* pixels = nullptr;
    const unsigned char junk[] = { 1, 2, 3 };
    Cam_readBufFromJpegBuf(junk, 3, &w, &h, &pixels);
    const std::vector<QJsonObject> got = lines();
    ASSERT_EQ(got.size(), 1u);
    const QJsonArray a = args(got[0]);
    ASSERT_EQ(a.size(), 5);
    EXPECT_TRUE(a[0].isString());
    EXPECT_EQ(a[1].toInt(), 3);
    EXPECT_EQ(a[2].toInt(-1), 0);
    EXPECT_EQ(a[3].toInt(-1), 0);
    EXPECT_TRUE(a[4].isNull());
    EXPECT_EQ(got[0].value("status").toInt(), CAM_ERR_INPUT);
}

TEST_F(Journal, LinesFromManyThreadsAndProcessesNeverInterleave)
{
    constexpr int kPerWriter = 150;
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c) {
        // The children are forked before this test starts its threads, because fork copies only
        // the calling thread, and a lock held by another would stay locked in the child. They
        // inherit LENSEL_TRACE and so write to the same file.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            char name[256];
            for (int i = 0; i < kPerWriter; ++i)
                Cam_GetDevName(i % 3, name);
            // _exit keeps the child from returning into gtest and running the remaining tests
            // again. It also skips the flushing of stdio buffers, so each line must have reached
            // the file by the time its call returns.
            _exit(0);
        }
        children.push_back(pid);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kPerWriter; ++i) {
                // Lengths run from 200 to 349 characters, so the long lines differ in size and mix
                // with the children's short ones. The calls need not succeed: a refused still is
                // journalled with its full record too.
                std::string text(200 + i, 'x');
                IMAGEPARAM p = sdktest::zeroParam();
                p.szWaterContent = text.data();
                Cam_CameraCaptureFile(0, "/nonexistent/a.gif", p);
            }
        });
    for (auto& t : threads)
        t.join();
    // The children must have ended before the file is read, or their last lines could be missing
    // from the count.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<QJsonObject> got = lines();
    // Two processes and four threads make 6 writers with 150 lines each, 900 in all. A line torn
    // by another writer would already have failed to parse in lines().
    EXPECT_EQ(got.size(), size_t(6 * kPerWriter));
    for (const QJsonObject& line : got)
        EXPECT_TRUE(line.contains("status"));
}

TEST_F(Journal, NothingWrittenWithoutTrace)
{
    // The variable was set in SetUp, but no call has been journalled since, so the file does not
    // exist yet. It must still not exist after the call.
    unsetenv("LENSEL_TRACE");
    int64_t n = 0;
    Cam_GetDevCount(&n);
    EXPECT_FALSE(std::ifstream(trace).good());
}

TEST(JsonLine, QuoteEscapesWhatJsonNeeds)
{
    using lensel::JsonLine;
    EXPECT_EQ(JsonLine::quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonLine::quote("\n\r\t\b\f\x01\x7f"), "\"\\n\\r\\t\\b\\f\\u0001\x7f\"");
    EXPECT_EQ(JsonLine::quote("文档"), "\"文档\"");
    EXPECT_EQ(JsonLine::quote("\xc0\xaf"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\""); // overlong: invalid
    EXPECT_EQ(JsonLine::quote("\xed\xa0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""); // a surrogate
    // The length is passed because the text holds a zero byte, at which a plain C string would end
    // after "a".
    EXPECT_EQ(JsonLine::quote(std::string("a\0b", 3).c_str(), 3), "\"a\\u0000b\"");
    // A null text is written as null, just as argNull does, not as an empty string. finish adds
    // the status and the newline that ends the record.
    EXPECT_EQ(JsonLine("X").arg(1).argNull().argText(nullptr).finish(-4),
              "{\"call\": \"X\", \"args\": [1, null, null], \"status\": -4}\n");
}

} // namespace
