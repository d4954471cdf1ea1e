// Real cameras behind the V4L2 seam: which nodes become cameras, in what order, with
// which names, formats and sizes, and what the access query says of each.
#include "sdktest.h"
#include "v4l2test.h"

#include <vector>

using lensel::Resolution;
using lensel::V4l2FakeIo;
using namespace v4l2test;

namespace {

// Describes machines as sets of fake V4L2 nodes and checks which cameras the library makes of
// them. Each table entry pairs the nodes with the expected cameras in their expected order, and
// one parameterised test walks that list through the C interface. The identity tests ask the
// backend directly, since node and identity are read from its own list. The access tests go on to
// start captures and check that failed ones release their descriptors and mappings. The fake must
// be installed with useFake() before any C call that should see it.
struct Format
{
    std::string name;
    std::vector<Resolution> sizes;
};

// One expected entry of the library's list; its place in Machine::cameras is the device index. The
// formats are empty for a camera that could not be opened, as nothing could be asked of it.
struct Camera
{
    std::string name;
    int64_t access;
    std::vector<Format> formats;
};

// The label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct Machine
{
    const char* label;
    std::vector<V4l2FakeIo::Device> devices;
    std::vector<Camera> cameras;
};

const std::vector<Resolution> kMjpg = { { 3264, 2448 }, { 1920, 1080 }, { 640, 480 }, { 320, 240 } };
const std::vector<Resolution> kYuyv = { { 640, 480 }, { 320, 240 } };
// Copies the two size lists above, so it has to stay below them: objects in one file are
// initialised in the order they are defined. It is what the tests expect of an unchanged camera().
const std::vector<Format> kUvc = { { "MJPG", kMjpg }, { "YUYV", kYuyv } };
const std::vector<Format> kWebcam = { { "MJPG", { { 1280, 720 }, { 640, 480 } } }, { "YUYV", { { 640, 480 } } } };

// A laptop's built-in camera: 1 MP at most.
V4l2FakeIo::Device webcam(const std::string& node, const std::string& card)
{
    V4l2FakeIo::Device d;
    d.node = node;
    d.card = card;
    // The three empty braces are the smallest size, the largest size and the step, which are
    // filled in only for a driver that reports a range instead of single sizes.
    d.formats = { { V4L2_PIX_FMT_MJPEG, { { 1280, 720 }, { 640, 480 } }, {}, {}, {} },
                  { V4L2_PIX_FMT_YUYV, { { 640, 480 } }, {}, {}, {} } };
    return d;
}

// Takes a plain function pointer, so only lambdas without captures fit. The device is changed as a
// copy and returned, which lets a table entry be written as one expression.
V4l2FakeIo::Device with(V4l2FakeIo::Device d, void (*change)(V4l2FakeIo::Device&))
{
    change(d);
    return d;
}

std::vector<Machine> machines()
{
    // The expected order combines several rules. Nodes sort by number, so video2 precedes video10;
    // a camera of 3264x2448, about 8 million pixels, precedes a webcam of 1280x720, about 0.9
    // million, even from a higher node; refused cameras follow the ones that open. Two refused
    // nodes of the same name, as video0 and video1 of "Doc Cam", make one entry, while two open
    // cameras of one name stay apart by a number. A device busy only for streaming still tells its
    // formats; one that refuses the open with EBUSY has none.
    return {
        { "NoNodes", {}, {} },
        { "UvcCameraWithItsMetadataNode",
          { camera("video0", "Desk Visualiser"), metadata("video1", "Desk Visualiser") },
          { { "Desk Visualiser", CAM_ACCESS_OK, kUvc } } },
        { "InNumberOrderNotNameOrder",
          { camera("video10", "Ten"), camera("video2", "Two"), metadata("video3", "Two"), camera("video0", "Zero") },
          { { "Zero", CAM_ACCESS_OK, kUvc }, { "Two", CAM_ACCESS_OK, kUvc }, { "Ten", CAM_ACCESS_OK, kUvc } } },
        { "OnlyFormatsWeCanShow",
          { with(camera("video0", "Mixed"),
                 [](V4l2FakeIo::Device& d) {
                     // Put in front so that driver and library indices differ: MJPG is the
                     // driver's second format but must be the library's first.
                     d.formats.insert(d.formats.begin(), { V4L2_PIX_FMT_H264, { { 1920, 1080 } }, {}, {}, {} });
                     d.formats.push_back({ V4L2_PIX_FMT_NV12, { { 1920, 1080 } }, {}, {}, {} });
                 }),
            with(camera("video2", "H264 only"),
                 [](V4l2FakeIo::Device& d) {
                     // With no format left that can be shown, the whole camera drops out of the
                     // list, not just its format.
                     d.formats = { { V4L2_PIX_FMT_H264, { { 1920, 1080 } }, {}, {}, {} } };
                 }),
            with(camera("video4", "YUYV only"), [](V4l2FakeIo::Device& d) { d.formats.pop_back(); }) },
          { { "Mixed", CAM_ACCESS_OK, kUvc }, { "YUYV only", CAM_ACCESS_OK, { { "YUYV", kYuyv } } } } },
        { "ARangeOfSizes",
          { with(camera("video0", "Ranged"),
                 [](V4l2FakeIo::Device& d) {
                     // A size fits when it lies in the range and a whole number of steps from the
                     // smallest. For 1280x720 that is (1280 - 320) / 64 = 15 and (720 - 240) / 8 =
                     // 60, so it is listed; for a width of 800 it is 480 / 64 = 7.5, so it is not.
                     // 1600x1200 has a fitting width but is taller than 1080.
                     d.formats = { { V4L2_PIX_FMT_MJPEG,
                                     {},
                                     Resolution { 320, 240 },
                                     Resolution { 1920, 1080 },
                                     Resolution { 64, 8 } } };
                 }) },
          // 800x600 is off the 64-pixel grid, 1600x1200 and larger beyond the range.
          { { "Ranged",
              CAM_ACCESS_OK,
              { { "MJPG",
                  { { 1920, 1080 }, { 1280, 960 }, { 1280, 720 }, { 1024, 768 }, { 640, 480 }, { 320, 240 } } } } } } },
        { "NoCardNameListedByNode", { camera("video0", "") }, { { "video0", CAM_ACCESS_OK, kUvc } } },
        { "NotCaptureDevices",
          { with(camera("video0", "Output"), [](V4l2FakeIo::Device& d) { d.caps = V4L2_CAP_VIDEO_OUTPUT; }),
            with(camera("video1", "No streaming"), [](V4l2FakeIo::Device& d) { d.caps = V4L2_CAP_VIDEO_CAPTURE; }),
            with(camera("video2", "Gone"), [](V4l2FakeIo::Device& d) { d.openError = ENOENT; }),
            with(camera("video3", "Not V4L2"), [](V4l2FakeIo::Device& d) { d.openError = ENXIO; }) },
          {} },
        // Refused ones come last: nothing tells what they offer.
        { "RefusedListedByTheirSysfsName",
          { with(camera("video0", "Doc Cam"), [](V4l2FakeIo::Device& d) { d.openError = EACCES; }),
            with(metadata("video1", "Doc Cam"), [](V4l2FakeIo::Device& d) { d.openError = EACCES; }),
            with(camera("video2", "Webcam"), [](V4l2FakeIo::Device& d) { d.openError = EPERM; }),
            camera("video4", "Open one") },
          { { "Open one", CAM_ACCESS_OK, kUvc },
            { "Doc Cam", CAM_ACCESS_DENIED, {} },
            { "Webcam", CAM_ACCESS_DENIED, {} } } },
        // A laptop: its webcam took video0, its infrared camera (face login) video2 with
        // a metadata node; the document camera offering 8 MP comes first, the infrared
        // one not at all.
        { "LaptopWithADocumentCamera",
          { webcam("video0", "Integrated Camera: Integrated C"), webcam("video2", "Integrated IR Camera: Integrate"),
            metadata("video3", "Integrated IR Camera: Integrate"), camera("video4", "Desk Visualiser"),
            metadata("video5", "Desk Visualiser") },
          { { "Desk Visualiser", CAM_ACCESS_OK, kUvc },
            { "Integrated Camera: Integrated C", CAM_ACCESS_OK, kWebcam } } },
        // Two of one model: told apart by a number, in the order of their place on the
        // bus, not of their nodes.
        { "TwoOfOneModel",
          { with(camera("video0", "Desk Visualiser"), [](V4l2FakeIo::Device& d) { d.bus = "usb-0000:00:14.0-3"; }),
            with(camera("video2", "Desk Visualiser"), [](V4l2FakeIo::Device& d) { d.bus = "usb-0000:00:14.0-1"; }) },
          { { "Desk Visualiser", CAM_ACCESS_OK, kUvc }, { "Desk Visualiser (2)", CAM_ACCESS_OK, kUvc } } },
        { "BusyIsNotRefused",
          { with(camera("video0", "Streaming elsewhere"), [](V4l2FakeIo::Device& d) { d.busy = true; }),
            with(camera("video2", "Exclusive"), [](V4l2FakeIo::Device& d) { d.openError = EBUSY; }) },
          { { "Streaming elsewhere", CAM_ACCESS_BUSY, kUvc }, { "Exclusive", CAM_ACCESS_BUSY, {} } } },
    };
}

class V4l2Devices : public ::testing::TestWithParam<Machine>
{
};

TEST_P(V4l2Devices, ListedThroughTheCInterface)
{
    const Machine& m = GetParam();
    auto io = std::make_shared<V4l2FakeIo>();
    for (const auto& d : m.devices)
        io->addDevice(d);
    useFake(io);

    // Starts at a value no list can have, so a call that returns CAM_OK without writing its result
    // is noticed.
    int64_t count = -1;
    ASSERT_EQ(Cam_GetDevCount(&count), CAM_OK);
    // Asserted, not just expected, because the loop uses the library's count to index the expected
    // cameras.
    ASSERT_EQ(count, int64_t(m.cameras.size()));
    for (int64_t d = 0; d < count; ++d) {
        const Camera& cam = m.cameras[size_t(d)];
        SCOPED_TRACE(cam.name);
        char name[256] = {};
        ASSERT_EQ(Cam_GetDevName(d, name), CAM_OK);
        EXPECT_EQ(std::string(name), cam.name);
        int64_t access = -1;
        ASSERT_EQ(Cam_GetDevAccess(d, &access), CAM_OK);
        EXPECT_EQ(access, cam.access);

        int64_t formats = -1;
        ASSERT_EQ(Cam_GetCameraFormatCount(d, &formats), CAM_OK);
        ASSERT_EQ(formats, int64_t(cam.formats.size()));
        // The name call takes no device: it must follow the format count call for this camera,
        // which settles whose formats are meant.
        for (int64_t f = 0; f < formats; ++f) {
            char format[256] = {};
            ASSERT_EQ(Cam_GetCameraFormatName(f, format), CAM_OK);
            EXPECT_EQ(std::string(format), cam.formats[size_t(f)].name);
        }
        for (int64_t f = 0; f < formats; ++f) {
            const auto& sizes = cam.formats[size_t(f)].sizes;
            int64_t n = -1;
            // The same holds for sizes: Cam_GetCameraResolutionName() takes only an index, so the
            // count for this device and format has to come right before its loop.
            ASSERT_EQ(Cam_GetCameraResolutionCount(d, f, &n), CAM_OK);
            ASSERT_EQ(n, int64_t(sizes.size()));
            for (int64_t i = 0; i < n; ++i) {
                int64_t w = 0, h = 0;
                ASSERT_EQ(Cam_GetCameraResolutionName(i, &w, &h), CAM_OK);
                EXPECT_EQ(Resolution({ int(w), int(h) }), sizes[size_t(i)]) << "size " << i;
            }
        }
    }
    // Listing and asking leave nothing open.
    EXPECT_EQ(io->openDescriptors(), 0);
    // The index one past the last camera is refused and the caller's buffer left as it was. With
    // no nodes at all this is index 0.
    char name[256] = "untouched";
    EXPECT_EQ(Cam_GetDevName(count, name), CAM_ERR_DEVICE);
    EXPECT_STREQ(name, "untouched");
}

INSTANTIATE_TEST_SUITE_P(Machines, V4l2Devices, ::testing::ValuesIn(machines()),
                         [](const ::testing::TestParamInfo<Machine>& p) { return std::string(p.param.label); });

// A camera is what it is, not its node: card name, place on the bus and serial number.
// Plugged in again in another order, each has its identity and its name on its new node.
TEST(V4l2Identity, FollowsTheCameraNotItsNode)
{
    // Every call builds a new fake, as if the machine had been started afresh with other node
    // names. Only the left camera has a serial number, so both forms of the identity are covered.
    const auto machine = [](const char* first, const char* second) {
        auto io = std::make_shared<V4l2FakeIo>();
        auto left = camera(first, "Desk Visualiser");
        left.bus = "usb-0000:00:14.0-1";
        left.serial = "DV0041";
        auto right = camera(second, "Desk Visualiser");
        right.bus = "usb-0000:00:14.0-2";
        io->addDevice(left);
        io->addDevice(right);
        io->addDevice(webcam("video4", "Integrated Camera"));
        return lensel::V4l2Backend(io).list();
    };
    // In the second round the left camera is on video6 and the right one on video0, so sorting by
    // node would swap them; the place on the bus keeps the left one first. The webcam on video4
    // lies between them and still comes last, as its largest picture is smaller.
    for (const auto& [first, second] : { std::pair { "video0", "video2" }, std::pair { "video6", "video0" } }) {
        SCOPED_TRACE(first);
        const auto found = machine(first, second);
        ASSERT_EQ(found.size(), 3u);
        EXPECT_EQ(found[0].node, first);
        EXPECT_EQ(found[0].name, "Desk Visualiser");
        EXPECT_EQ(found[0].identity(), "Desk Visualiser|usb-0000:00:14.0-1|DV0041");
        EXPECT_EQ(found[1].node, second);
        EXPECT_EQ(found[1].name, "Desk Visualiser (2)");
        // Without a serial number the identity ends after the bus, with no trailing separator. The
        // "(2)" belongs to the shown name alone: it depends on which other cameras are present, so
        // it stays out of the identity.
        EXPECT_EQ(found[1].identity(), "Desk Visualiser|usb-0000:00:14.0-2");
        EXPECT_EQ(found[2].name, "Integrated Camera");
    }
}

TEST(V4l2Identity, InfraredCamerasByTheirName)
{
    for (const char* card : { "Integrated IR Camera", "HP IR Camera: HP IR Camera", "USB2.0 Infrared Camera",
                              "Chicony USB 2.0 Camera: Infrared" })
        EXPECT_TRUE(lensel::V4l2Backend::infrared(card)) << card;
    // "IRIS" and "Mirror" contain the letters "ir" inside a longer word, so a plain substring
    // search would wrongly hide these cameras; IR counts only as a word of its own.
    for (const char* card : { "Integrated Camera", "Desk Visualiser", "IRIS Scanner Cam", "Mirror Cam", "HD Webcam" })
        EXPECT_FALSE(lensel::V4l2Backend::infrared(card)) << card;
}

// A machine whose every camera is refused: each says so, which the start-up turns into
// the message about USB permission.
TEST(V4l2Access, EveryCameraRefused)
{
    auto io = std::make_shared<V4l2FakeIo>();
    for (const char* node : { "video0", "video2" }) {
        auto d = camera(node, node);
        d.openError = EACCES;
        io->addDevice(d);
    }
    useFake(io);
    int64_t count = 0;
    ASSERT_EQ(Cam_GetDevCount(&count), CAM_OK);
    ASSERT_EQ(count, 2);
    for (int64_t d = 0; d < count; ++d) {
        int64_t access = -1;
        ASSERT_EQ(Cam_GetDevAccess(d, &access), CAM_OK);
        EXPECT_EQ(access, CAM_ACCESS_DENIED);
        // The refusal shows as CAM_ACCESS_DENIED only in the access query; starting a capture
        // reports the general CAM_ERR_IO, the same as for a busy device.
        EXPECT_EQ(Cam_CameraCaptureStart(d, Recorder::onFrame), CAM_ERR_IO);
    }
}

// Busy shows at different points: the buffer queue held by another program, or only
// when streaming starts. Either way no stream starts and nothing stays open.
TEST(V4l2Access, BusyDevicesDoNotStream)
{
    auto io = std::make_shared<V4l2FakeIo>();
    auto held = camera("video0", "Held");
    held.busy = true;
    auto late = camera("video2", "Busy at start");
    late.streamOnError = EBUSY;
    io->addDevice(held);
    io->addDevice(late);
    useFake(io);

    int64_t access = -1;
    // The second camera fails only when streaming starts, so the access query cannot foresee it
    // and answers OK.
    ASSERT_EQ(Cam_GetDevAccess(1, &access), CAM_OK);
    EXPECT_EQ(access, CAM_ACCESS_OK);
    for (int64_t d : { 0, 1 }) {
        SCOPED_TRACE(d);
        EXPECT_EQ(Cam_CameraCaptureStart(d, Recorder::onFrame), CAM_ERR_IO);
        EXPECT_EQ(io->openDescriptors(), 0);
        // V4L2 buffers are mapped before streaming is switched on, so a failure at that last step
        // has mappings to undo as well as a descriptor to close.
        EXPECT_EQ(io->mappings(), 0);
    }
    // Stopping is no error when no capture was ever running.
    EXPECT_EQ(Cam_CameraCaptureStop(), CAM_OK);
}

// Our own stream holds the device: asked while streaming, it is still ours to use.
TEST(V4l2Access, OwnStreamIsNotBusy)
{
    auto io = std::make_shared<V4l2FakeIo>();
    io->addDevice(camera("video0", "Cam"));
    useFake(io);
    ASSERT_EQ(Cam_CameraCaptureStart(0, Recorder::onFrame), CAM_OK);
    int64_t access = -1;
    ASSERT_EQ(Cam_GetDevAccess(0, &access), CAM_OK);
    EXPECT_EQ(access, CAM_ACCESS_OK);
    EXPECT_EQ(Cam_CameraCaptureStop(), CAM_OK);
    // Asked again after the stop: the answer must be the same with the stream gone.
    ASSERT_EQ(Cam_GetDevAccess(0, &access), CAM_OK);
    EXPECT_EQ(access, CAM_ACCESS_OK);
}

} // namespace
