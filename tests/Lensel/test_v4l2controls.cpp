// A V4L2 camera's picture controls in the library's terms: which are listed for which
// driver answers, and setting them, also while the camera streams.
#include "cameracontrol.h"
#include "sdktest.h"
#include "v4l2test.h"

#include <linux/videodev2.h>

using lensel::CameraControl;
using lensel::V4l2FakeIo;
using namespace v4l2test;

namespace {

// Puts one fake camera with chosen driver controls behind the library's V4L2 backend and checks
// both directions of the translation: what controls() lists, and what setControl() leaves on the
// device. The listing tests get their device from cameraWith() and compare ids in order, so a
// changed order fails as well as a missing entry. The last test streams through the C interface
// while a second backend on the same fake changes the controls. Its steps build on each other,
// because both sides share the state held in the fake.
std::unique_ptr<lensel::CameraDevice> cameraWith(const std::shared_ptr<V4l2FakeIo>& io,
                                                 std::vector<V4l2FakeIo::Control> controls)
{
    auto d = camera("video0", "Desk Visualiser");
    d.controls = std::move(controls);
    io->addDevice(d);
    // The backend is a temporary that is gone after this statement, so the devices it returns have
    // to work without it.
    auto devices = lensel::V4l2Backend(io).enumerate();
    // ASSERT_* needs a function returning void, hence EXPECT here; an empty list then gives null
    // instead of calling front() on an empty vector.
    EXPECT_EQ(devices.size(), 1u);
    return devices.empty() ? nullptr : std::move(devices.front());
}

// The result points into the caller's list, so that list must be a named object that outlives the
// pointer. A missing id gives null, which is why callers assert the pointer before reading through
// it.
const CameraControl* find(const std::vector<CameraControl>& list, CameraControl::Id id)
{
    for (const CameraControl& c : list) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

TEST(V4l2Controls, ADocumentCamerasControls)
{
    auto io = std::make_shared<V4l2FakeIo>();
    const auto device = cameraWith(io, uvcControls());
    const auto list = device->controls();
    std::vector<CameraControl::Id> ids;
    for (const CameraControl& c : list)
        ids.push_back(c.id);
    EXPECT_EQ(ids,
              (std::vector<CameraControl::Id> {
                  CameraControl::AutoFocus, CameraControl::Focus, CameraControl::AutoExposure, CameraControl::Exposure,
                  CameraControl::AutoWhiteBalance, CameraControl::WhiteBalance, CameraControl::PowerLine }))
        << "brightness is none of them";

    const CameraControl* focus = find(list, CameraControl::Focus);
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->kind, CameraControl::Kind::Range);
    EXPECT_EQ(focus->minimum, 0);
    EXPECT_EQ(focus->maximum, 250);
    EXPECT_EQ(focus->step, 5);
    // An inactive control stays in the list and is only marked: focus is reported with its full
    // range while auto-focus drives it.
    EXPECT_TRUE(focus->inactive) << "auto-focus is on";
    const CameraControl* autoExposure = find(list, CameraControl::AutoExposure);
    ASSERT_TRUE(autoExposure);
    // The driver side of auto-exposure is a menu, but the library shows a switch: 1 stands for the
    // automatic mode and 0 for V4L2_EXPOSURE_MANUAL, as the settings in SetWhileStreaming show.
    EXPECT_EQ(autoExposure->kind, CameraControl::Kind::Switch);
    EXPECT_EQ(autoExposure->value, 1);
    EXPECT_EQ(autoExposure->defaultValue, 1);
    const CameraControl* mains = find(list, CameraControl::PowerLine);
    ASSERT_TRUE(mains);
    EXPECT_EQ(mains->kind, CameraControl::Kind::Choice);
    // Choices and value are in hertz, not menu indices: 50 here corresponds to the driver's item
    // V4L2_CID_POWER_LINE_FREQUENCY_50HZ.
    EXPECT_EQ(mains->choices, (std::vector<int64_t> { 0, 50, 60 }));
    EXPECT_EQ(mains->value, 60);
    // The device object is still alive here, so reading controls must not keep a descriptor open
    // between calls.
    EXPECT_EQ(io->openDescriptors(), 0);
}

struct Offer
{
    const char* label;
    std::vector<V4l2FakeIo::Control> controls;
    std::vector<CameraControl::Id> listed;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Offer;
// without it a failing case would be printed as raw bytes.
void PrintTo(const Offer& o, std::ostream* os)
{
    *os << o.label;
}

class Offers : public ::testing::TestWithParam<Offer>
{
};

// Only what the user can set: no control the device lacks, has disabled or only shows.
TEST_P(Offers, OnlyWhatCanBeSet)
{
    auto io = std::make_shared<V4l2FakeIo>();
    const auto device = cameraWith(io, GetParam().controls);
    std::vector<CameraControl::Id> ids;
    for (const CameraControl& c : device->controls())
        ids.push_back(c.id);
    EXPECT_EQ(ids, GetParam().listed);
}

// Replaces the flags rather than adding to them; the control is a copy, so the caller's own stays
// as it was.
V4l2FakeIo::Control flagged(V4l2FakeIo::Control c, uint32_t flags)
{
    c.query.flags = flags;
    return c;
}

// An exposure menu whose sole item is manual leaves nothing to switch to, so only the exposure
// time is listed. The mains menu spans 0 to 2 but has the single item 1, which is no choice, so it
// is left out. Labels become test names and must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Drivers, Offers,
    ::testing::Values(Offer { "None", {}, {} },
                      Offer { "ExposureWithoutAnAutomatic",
                              { control(V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, 0, 3, 1, V4L2_EXPOSURE_MANUAL,
                                        { V4L2_EXPOSURE_MANUAL }),
                                control(V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 1, 5000, 1, 156) },
                              { CameraControl::Exposure } },
                      Offer { "DisabledAndReadOnly",
                              { flagged(control(V4L2_CID_FOCUS_AUTO, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1),
                                        V4L2_CTRL_FLAG_DISABLED),
                                flagged(control(V4L2_CID_FOCUS_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 0, 250, 5, 0),
                                        V4L2_CTRL_FLAG_READ_ONLY),
                                control(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1) },
                              { CameraControl::AutoWhiteBalance } },
                      Offer { "MainsMenuOfOneItem",
                              { control(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, 0, 2, 1, 1, { 1 }) },
                              {} }),
    [](const ::testing::TestParamInfo<Offer>& p) { return std::string(p.param.label); });

// Set at once, while the camera streams: the stream goes on.
TEST(V4l2Controls, SetWhileStreaming)
{
    auto io = std::make_shared<V4l2FakeIo>();
    auto d = camera("video0", "Desk Visualiser");
    d.controls = uvcControls();
    io->addDevice(d);
    useFake(io);
    // The recorder is shared by the tests, so its count is cleared before the capture starts;
    // otherwise waitFrames(1) could be met by earlier frames.
    Recorder::instance().reset();
    const auto frame = jpeg(quadrants(640, 480), 90);
    io->live("video0", V4L2_PIX_FMT_MJPEG, { 640, 480 }, frame, 20);
    ASSERT_EQ(Cam_SetCameraResolution(0, 640, 480), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, Recorder::onFrame), CAM_OK);
    ASSERT_TRUE(Recorder::instance().waitFrames(1));

    auto devices = lensel::V4l2Backend(io).enumerate();
    ASSERT_EQ(devices.size(), 1u);
    // From here on the name hides the helper camera(), so the fake device has to be built above.
    // The reference is valid as long as the vector devices is.
    lensel::CameraDevice& camera = *devices.front();
    struct Set
    {
        CameraControl::Id id;
        int64_t value;
        int64_t status;
        uint32_t cid;
        int32_t device; // what the device is set to afterwards
    };
    // The order matters, as each row starts from the state the last one left. Automatic focus and
    // exposure go off before their manual values are set. Refused values must leave the device
    // alone: 251 is past the maximum of 250, so focus stays at 120, and 55 is not among 0, 50 and
    // 60, so the mains setting stays at 50 Hz.
    for (const Set& s :
         { Set { CameraControl::AutoFocus, 0, CAM_OK, V4L2_CID_FOCUS_AUTO, 0 },
           Set { CameraControl::Focus, 120, CAM_OK, V4L2_CID_FOCUS_ABSOLUTE, 120 },
           Set { CameraControl::Focus, 251, CAM_ERR_INPUT, V4L2_CID_FOCUS_ABSOLUTE, 120 },
           Set { CameraControl::AutoExposure, 0, CAM_OK, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL },
           Set { CameraControl::Exposure, 800, CAM_OK, V4L2_CID_EXPOSURE_ABSOLUTE, 800 },
           Set { CameraControl::AutoExposure, 1, CAM_OK, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY },
           Set { CameraControl::PowerLine, 50, CAM_OK, V4L2_CID_POWER_LINE_FREQUENCY,
                 V4L2_CID_POWER_LINE_FREQUENCY_50HZ },
           Set { CameraControl::PowerLine, 55, CAM_ERR_INPUT, V4L2_CID_POWER_LINE_FREQUENCY,
                 V4L2_CID_POWER_LINE_FREQUENCY_50HZ },
           Set { CameraControl::WhiteBalance, 5200, CAM_OK, V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5200 } }) {
        SCOPED_TRACE(std::to_string(s.id) + " = " + std::to_string(s.value));
        EXPECT_EQ(camera.setControl(s.id, s.value), s.status);
        EXPECT_EQ(io->control("video0", s.cid), s.device);
    }
    // A fresh list is read, because the inactive mark depends on the auto-focus switch changed
    // above.
    const auto controls = camera.controls();
    const CameraControl* focus = find(controls, CameraControl::Focus);
    ASSERT_TRUE(focus);
    EXPECT_FALSE(focus->inactive) << "auto-focus is off now";
    EXPECT_EQ(focus->value, 120);
    // Counted after the last setting, so the two further frames show the stream outliving all of
    // them.
    const size_t before = Recorder::instance().count();
    ASSERT_TRUE(Recorder::instance().waitFrames(before + 2)) << "the stream goes on";
    EXPECT_EQ(Cam_CameraCaptureStop(), CAM_OK);
    lensel::Sdk::instance().reload();
}

} // namespace
