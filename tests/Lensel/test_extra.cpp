// Our additions beside the C interface (lenselextra.h): the cause beside a failed
// call's status, in the journal and on standard error too; the stream's state once the
// camera is gone; a camera's identity and button; its picture controls.
#include "lenselextra.h"
#include "sdktest.h"
#include "v4l2test.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <linux/videodev2.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

using namespace v4l2test;

namespace {

// Drops the frame and returns 0. The tests here look at statuses, causes and journal lines, so a
// running stream is enough for them.
int32_t ignoreFrame(void*, int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

// The code starts at -1, so a call that leaves it unwritten cannot pass for the 0 that means no
// cause.
struct Cause
{
    int32_t code = -1;
    std::string text;
};

// Reads the cause of the last call that failed. The text is filled beforehand, so an empty string
// coming back was written by the call. The check inside is an EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value.
Cause lastCause()
{
    Cause c;
    char text[256] = "untouched";
    EXPECT_EQ(Cam_GetLastCause(&c.code, text), CAM_OK);
    c.text = text;
    return c;
}

class Extra : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests use these cameras by index: Desk 0, Busy 1, Gone 2, Denied 3. A new one goes
        // at the end, or those numbers shift.
        sdktest::useCameras("Desk:res=640x480;Busy:busy;Gone:vanish=3,res=320x240;Denied:denied");
        trace = dir.file("trace.jsonl");
        setenv("LENSEL_TRACE", trace.c_str(), 1);
    }
    void TearDown() override
    {
        // The stream is stopped while the trace is still set. The variables belong to the whole
        // process, so leaving them set would carry over into the tests that follow.
        Cam_CameraCaptureStop();
        unsetenv("LENSEL_TRACE");
        unsetenv("LENSEL_LOG");
        lensel::Sdk::instance().reload();
    }

    // The journal's lines of one call.
    std::vector<QJsonObject> journal(const char* call) const
    {
        // The file is read from its start at each call, so back() is the newest line of that call.
        // A line that does not parse gives an empty object, whose call name matches nothing, and
        // is passed over.
        std::vector<QJsonObject> out;
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);) {
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (o["call"].toString() == call)
                out.push_back(o);
        }
        return out;
    }

    sdktest::TempDir dir;
    std::string trace;
};

TEST_F(Extra, TheCauseBesideTheStatus)
{
    struct Start
    {
        int64_t device;
        int code;
    };
    // Both starts fail with the same CAM_ERR_IO. The cause tells them apart: EBUSY for the camera
    // in use, EACCES for the one without permission.
    for (const Start& s : { Start { 1, EBUSY }, Start { 3, EACCES } }) {
        SCOPED_TRACE(s.device);
        EXPECT_EQ(Cam_CameraCaptureStart(s.device, ignoreFrame), CAM_ERR_IO);
        const Cause cause = lastCause();
        EXPECT_EQ(cause.code, s.code);
        EXPECT_FALSE(cause.text.empty());
        EXPECT_EQ(lastCause().code, s.code) << "asking does not change the answer";
        const QJsonObject why = journal("Cam_CameraCaptureStart").back()["why"].toObject();
        EXPECT_EQ(why["errno"].toInt(), s.code);
        EXPECT_EQ(why["text"].toString().toStdString(), cause.text);
    }
    // A call that works has none, and neither has its journal line; a start says the
    // rate the camera runs at.
    ASSERT_EQ(Cam_CameraCaptureStart(0, ignoreFrame), CAM_OK);
    // Two failed starts came before this one, so a code of 0 and an empty text show that success
    // clears the earlier cause.
    const Cause none = lastCause();
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.text, "");
    const QJsonObject start = journal("Cam_CameraCaptureStart").back();
    EXPECT_FALSE(start.contains("why"));
    // Desk's description names no rate, so 15 is what the virtual camera runs at when none is
    // given.
    EXPECT_EQ(start["fps"].toDouble(), 15.0);
    char text[256];
    int32_t code = 0;
    EXPECT_EQ(Cam_GetLastCause(nullptr, text), CAM_ERR_INPUT);
    EXPECT_EQ(Cam_GetLastCause(&code, nullptr), CAM_ERR_INPUT);
}

TEST_F(Extra, CausesOnStandardErrorWhenAsked)
{
    // The same failing start runs twice in one process. The second round shows that a later change
    // of the variable is noticed, and that "0" means off although the variable is set.
    for (const char* log : { "1", "0" }) {
        setenv("LENSEL_LOG", log, 1);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Cam_CameraCaptureStart(1, ignoreFrame), CAM_ERR_IO);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (std::string(log) == "1")
            EXPECT_NE(err.find("lensel: Busy: in use by another program"), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
    }
}

TEST_F(Extra, TheStreamsStateOnceTheCameraIsGone)
{
    // The 7s are neither CAM_OK nor a code expected below, so the checks after the start show that
    // the call wrote both.
    int64_t status = 7;
    int32_t code = 7;
    char text[256] = "";
    EXPECT_EQ(Cam_GetStreamState(&status, &code, text), CAM_ERR_ORDER) << "no stream";
    ASSERT_EQ(Cam_CameraCaptureStart(0, ignoreFrame), CAM_OK);
    ASSERT_EQ(Cam_GetStreamState(&status, &code, text), CAM_OK);
    EXPECT_EQ(status, CAM_OK);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(Cam_CameraCaptureStart(2, ignoreFrame), CAM_OK);
    // The call's own return and the stream's status are separate: asking goes on succeeding after
    // the camera has gone, and the failure arrives in status. The wait therefore needs both
    // conditions.
    ASSERT_TRUE(
        sdktest::waitUntil([&] { return Cam_GetStreamState(&status, &code, text) == CAM_OK && status != CAM_OK; }));
    EXPECT_EQ(status, CAM_ERR_IO);
    EXPECT_EQ(code, ENODEV);
    EXPECT_STRNE(text, "");
    // The journal holds the values handed back through the pointers; the second argument is the
    // code.
    EXPECT_EQ(journal("Cam_GetStreamState").back()["args"].toArray()[1].toInt(), ENODEV);
}

TEST(ExtraV4l2, IdentityAndButton)
{
    auto io = std::make_shared<lensel::V4l2FakeIo>();
    auto first = camera("video0", "Desk Visualiser");
    first.bus = "usb-0000:00:14.0-2";
    first.serial = "DV0041";
    first.button = "event7";
    // It has the first camera's name, so the bus alone must tell the two apart. It has no serial
    // either, and its identity then ends after the bus, with no trailing separator.
    auto second = camera("video2", "Desk Visualiser");
    second.bus = "usb-0000:00:14.0-4";
    io->addDevice(first);
    io->addDevice(second);
    useFake(io);
    char text[256] = "";
    ASSERT_EQ(Cam_GetDevIdentity(0, text), CAM_OK);
    EXPECT_STREQ(text, "Desk Visualiser|usb-0000:00:14.0-2|DV0041");
    ASSERT_EQ(Cam_GetDevIdentity(1, text), CAM_OK);
    EXPECT_STREQ(text, "Desk Visualiser|usb-0000:00:14.0-4");
    ASSERT_EQ(Cam_GetDevButton(0, text), CAM_OK);
    EXPECT_STREQ(text, "/fake/dev/input/event7");
    // A camera without a button is no error: the call succeeds and empties the text, which still
    // held the first camera's path.
    ASSERT_EQ(Cam_GetDevButton(1, text), CAM_OK);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(Cam_GetDevIdentity(2, text), CAM_ERR_DEVICE);
    EXPECT_EQ(Cam_GetDevButton(0, nullptr), CAM_ERR_INPUT);
    lensel::Sdk::instance().reload();
}

TEST(ExtraV4l2, ControlsThroughTheCInterface)
{
    auto io = std::make_shared<lensel::V4l2FakeIo>();
    auto d = camera("video0", "Desk Visualiser");
    d.controls = uvcControls();
    io->addDevice(d);
    io->addDevice(camera("video2", "Without controls"));
    useFake(io);

    int64_t count = 0;
    ASSERT_EQ(Cam_GetControlCount(1, &count), CAM_OK);
    EXPECT_EQ(count, 0);
    // Cam_GetControl takes no device, so the loop below reads the controls of the camera counted
    // last. Camera 0 must be counted after camera 1 for that reason.
    ASSERT_EQ(Cam_GetControlCount(0, &count), CAM_OK);
    ASSERT_EQ(count, 7);
    std::vector<int32_t> ids;
    CamControl c {};
    for (int64_t i = 0; i < count; ++i) {
        ASSERT_EQ(Cam_GetControl(i, &c), CAM_OK);
        ids.push_back(c.id);
        // Choices and value are in hertz, not V4L2's menu numbers, where 50 Hz would be 1.
        if (c.id == CAM_CTRL_POWERLINE) {
            EXPECT_EQ(c.kind, CAM_CTRL_CHOICE);
            ASSERT_EQ(c.choiceCount, 3);
            EXPECT_EQ(c.choices[1], 50);
            EXPECT_EQ(c.value, 60);
        }
        if (c.id == CAM_CTRL_EXPOSURE) {
            EXPECT_EQ(c.kind, CAM_CTRL_RANGE);
            EXPECT_EQ(c.minimum, 3);
            EXPECT_EQ(c.maximum, 2047);
            EXPECT_EQ(c.inactive, 1);
        }
    }
    EXPECT_EQ(ids,
              (std::vector<int32_t> { CAM_CTRL_AUTOFOCUS, CAM_CTRL_FOCUS, CAM_CTRL_AUTOEXPOSURE, CAM_CTRL_EXPOSURE,
                                      CAM_CTRL_AUTOWHITEBALANCE, CAM_CTRL_WHITEBALANCE, CAM_CTRL_POWERLINE }));
    // Valid indexes run from 0 to count - 1, so count is the first one refused.
    EXPECT_EQ(Cam_GetControl(count, &c), CAM_ERR_INPUT);
    EXPECT_EQ(Cam_GetControl(0, nullptr), CAM_ERR_INPUT);

    // The switch is translated, not passed on: 0 here becomes V4L2_EXPOSURE_MANUAL, which is 1 in
    // V4L2. It goes off before the exposure is set, since that control was listed as inactive.
    EXPECT_EQ(Cam_SetControl(0, CAM_CTRL_AUTOEXPOSURE, 0), CAM_OK);
    EXPECT_EQ(io->control("video0", V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(Cam_SetControl(0, CAM_CTRL_EXPOSURE, 900), CAM_OK);
    EXPECT_EQ(io->control("video0", V4L2_CID_EXPOSURE_ABSOLUTE), 900);
    // 5000 is above the maximum of 2047 and is refused, not cut down to it.
    EXPECT_EQ(Cam_SetControl(0, CAM_CTRL_EXPOSURE, 5000), CAM_ERR_INPUT);
    EXPECT_EQ(Cam_SetControl(0, 99, 1), CAM_ERR_INPUT);
    EXPECT_EQ(Cam_SetControl(1, CAM_CTRL_FOCUS, 10), CAM_ERR_INPUT) << "a camera without it";
    EXPECT_EQ(Cam_SetControl(5, CAM_CTRL_FOCUS, 10), CAM_ERR_DEVICE);
    lensel::Sdk::instance().reload();
}

} // namespace
