// Which camera streams and at which size, on made-up cameras: what each offers and at
// which sizes it starts.
#include "camerachoice.h"

#include <QtTest>

#include <optional>

using Stored = std::optional<StoredCamera>;
using Choice = std::optional<CameraChoice>;
// QTest stores column values in QVariant, so each type of its own used in addColumn() and QFETCH
// has to be declared as a metatype.
Q_DECLARE_METATYPE(Stored)
Q_DECLARE_METATYPE(Choice)
Q_DECLARE_METATYPE(CameraChoice)

namespace {

// A made-up camera: the sizes it offers, and those at which it gives a picture.
struct FakeCamera
{
    // Sizes as "WxH" texts. The order matters, as the first one is taken when no size is wanted.
    QStringList offers;
    QStringList streams; // "*": every size it offers; empty: none (busy, refused)
};
using Cameras = QList<FakeCamera>;

// The cameras as the helper sees them, with every start tried written down.
struct Rig
{
    // Supplies the two callbacks that the functions under test take in place of real cameras. Both
    // lambdas hold a pointer to the rig, so it has to live as long as they are called.
    Cameras cameras;
    QStringList tried;

    OfferedSizes offered()
    {
        // value() gives an empty camera, and so no sizes, for a number outside the list.
        return [this](int device) { return cameras.value(device).offers; };
    }
    StartStream start()
    {
        return [this](int device, const QSize& size) {
            const QString text = QString("%1x%2").arg(size.width()).arg(size.height());
            // Written down before the answer is known, so that refused starts are in the list as
            // well, as "device:WxH".
            tried << QString("%1:%2").arg(device).arg(text);
            const FakeCamera& c = cameras.at(device);
            // A size has to be offered even where "*" stands: kDesk refuses 800x600, which the
            // restart rows use.
            return c.offers.contains(text) && (c.streams == QStringList { "*" } || c.streams.contains(text));
        };
    }
};

// Text for QCOMPARE, so that a failed row prints both choices readably; "none" is the case where
// no camera streams.
QString text(const Choice& c)
{
    return c ? QString("%1:%2x%3").arg(c->device).arg(c->size.width()).arg(c->size.height()) : QString("none");
}

CameraChoice at(int device, int w, int h)
{
    return { device, QSize(w, h) };
}

// All values are texts, as in a settings file, so a row can also hold an empty size or a camera
// that is no number. The identity is left unset.
Stored stored(const char* device, const char* w, const char* h)
{
    return StoredCamera { device, w, h };
}

// Three of its sizes are 4:3 and only 1920x1080 is 16:9. The first is also the largest.
const FakeCamera kDesk { { "3264x2448", "1600x1200", "1920x1080", "640x480" }, { "*" } };
const FakeCamera kWide { { "1920x1080", "1280x720", "640x360" }, { "*" } };
// Offers sizes but starts at none of them, like a camera in use elsewhere.
const FakeCamera kBusy { { "1920x1080", "640x480" }, {} };

} // namespace

// Stands outside the unnamed namespace because the macro specialises a Qt template, which has to
// happen at global scope and after the type is complete.
Q_DECLARE_METATYPE(Cameras)

class TestCameraChoice : public QObject
{
    Q_OBJECT

private slots:
    void nearestOffered_data()
    {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("chosen");
        const QStringList desk = kDesk.offers;
        QTest::newRow("offered as it is") << desk << QSize(1920, 1080) << QSize(1920, 1080);
        // 1024x768 is 4:3, as are three of the offered sizes. The largest wins, not 1600x1200,
        // which is closer in pixels.
        QTest::newRow("the largest of the same shape") << desk << QSize(1024, 768) << QSize(3264, 2448);
        // 1366 / 768 is 1.7786 and 1920 / 1080 is 1.7778, so an exact comparison of the shapes
        // would not match them.
        QTest::newRow("the same shape within a hundredth") << kWide.offers << QSize(1366, 768) << QSize(1920, 1080);
        QTest::newRow("no size of that shape: the largest") << kWide.offers << QSize(1600, 1200) << QSize(1920, 1080);
        // Neither has the shape 4:3. 2000x100 is wider but has 200,000 pixels against 1,310,720.
        QTest::newRow("the largest by area, not by width")
            << QStringList { "2000x100", "1280x1024" } << QSize(640, 480) << QSize(1280, 1024);
        QTest::newRow("no wanted size: the first offered") << desk << QSize() << QSize(3264, 2448);
        QTest::newRow("a wanted size of 0 x 480: the first offered") << desk << QSize(0, 480) << QSize(3264, 2448);
        // The answer is exactly 0 x 0 and not a default QSize, which is -1 x -1.
        QTest::newRow("nothing offered") << QStringList() << QSize(640, 480) << QSize(0, 0);
        // Only 800x600 is left as a size. It is 4:3 and the wanted one 16:9, so it is chosen as
        // the largest.
        QTest::newRow("texts that are no size are passed over")
            << QStringList { "MJPG", "x", "0x0", "800x600" } << QSize(640, 360) << QSize(800, 600);
    }

    void nearestOffered()
    {
        QFETCH(QStringList, offered);
        QFETCH(QSize, wanted);
        QFETCH(QSize, chosen);
        // The leading :: is needed, as the test method of the same name hides the function under
        // test.
        QCOMPARE(::nearestOffered(offered, wanted), chosen);
    }

    void settle_data()
    {
        QTest::addColumn<Cameras>("cameras");
        QTest::addColumn<Stored>("file");
        QTest::addColumn<CameraChoice>("settled");
        const Cameras two { kDesk, kWide };
        QTest::newRow("no settings file: camera 0's first size") << two << Stored() << at(0, 3264, 2448);
        QTest::newRow("stored camera and size") << two << stored("1", "1280", "720") << at(1, 1280, 720);
        // 3264x2448 is 4:3 and this camera has 16:9 sizes only, so its largest is taken.
        QTest::newRow("a stored size the camera lacks") << two << stored("1", "3264", "2448") << at(1, 1920, 1080);
        QTest::newRow("no stored size: the camera's first") << two << stored("1", "", "") << at(1, 1920, 1080);
        // With two cameras the highest number is 1. The stored size still counts on camera 0,
        // where 1920x1080 is the only 16:9 size.
        QTest::newRow("a camera beyond the list: camera 0, its nearest size")
            << two << stored("2", "1280", "720") << at(0, 1920, 1080);
        QTest::newRow("a negative camera") << two << stored("-1", "640", "480") << at(0, 640, 480);
        QTest::newRow("a camera that is no number") << two << stored("B", "640", "480") << at(0, 640, 480);
        QTest::newRow("no camera") << Cameras() << stored("0", "640", "480") << CameraChoice {};
        // The camera is still named, but 0 x 0 says that there is no size to start it at.
        QTest::newRow("a camera that offers no size") << Cameras { FakeCamera {} } << Stored() << at(0, 0, 0);
    }

    // The stored camera by what it is: plugged in again in another order, it has another
    // number; where its identity is not among those listed (or none is known), its number.
    void settleByIdentity_data()
    {
        QTest::addColumn<QString>("storedIdentity");
        QTest::addColumn<QStringList>("identities");
        QTest::addColumn<int>("device");
        // The stored number is 0, but "Desk|usb-3" is now listed second, so only a match by
        // identity can give 1. The other rows fall back to the number and give 0.
        const QStringList swapped = { "Webcam|usb-1", "Desk|usb-3" };
        QTest::newRow("found at its new number") << "Desk|usb-3" << swapped << 1;
        QTest::newRow("not attached: its number") << "Other|usb-9" << swapped << 0;
        QTest::newRow("none stored: its number") << QString() << swapped << 0;
        QTest::newRow("none known (the maker's library)") << "Desk|usb-3" << QStringList { "", "" } << 0;
    }

    void settleByIdentity()
    {
        QFETCH(QString, storedIdentity);
        QFETCH(QStringList, identities);
        QFETCH(int, device);
        Rig rig { Cameras { kWide, kDesk }, {} };
        StoredCamera file { "0", "1920", "1080", storedIdentity };
        QCOMPARE(settleCamera(file, 2, rig.offered(), identities).device, device);
    }

    void settle()
    {
        QFETCH(Cameras, cameras);
        QFETCH(Stored, file);
        QFETCH(CameraChoice, settled);
        Rig rig { cameras, {} };
        const CameraChoice c = settleCamera(file, cameras.size(), rig.offered());
        QCOMPARE(c.device, settled.device);
        QCOMPARE(c.size, settled.size);
        QVERIFY(rig.tried.isEmpty()); // nothing is started to settle
    }

    // "tried" is the full list of starts in order, so a row fails on a start too many as well as
    // on a wrong result. "wanted" is kept apart from the settled size, because it is what the
    // other cameras' sizes are matched against.
    void start_data()
    {
        QTest::addColumn<Cameras>("cameras");
        QTest::addColumn<CameraChoice>("settled");
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QStringList>("tried");
        QTest::addColumn<Choice>("streaming");
        QTest::newRow("the settled camera streams") << Cameras { kDesk, kWide } << at(1, 1280, 720) << QSize(1280, 720)
                                                    << QStringList { "1:1280x720" } << Choice(at(1, 1280, 720));
        QTest::newRow("busy: the next camera, at its nearest size")
            << Cameras { kBusy, kDesk } << at(0, 640, 480) << QSize(640, 480)
            << QStringList { "0:640x480", "1:640x480" } << Choice(at(1, 640, 480));
        // Camera 1 comes first because it is the settled one, then the search begins again at 0.
        // Camera 2 is never reached, as 0 streams.
        QTest::newRow("the settled camera busy, then those before it in order")
            << Cameras { kWide, kBusy, kDesk } << at(1, 1920, 1080) << QSize(1920, 1080)
            << QStringList { "1:1920x1080", "0:1920x1080" } << Choice(at(0, 1920, 1080));
        // kWide has no 4:3 size for 640x480, so it is tried at its largest.
        QTest::newRow("the next camera lacks the size: its nearest")
            << Cameras { kBusy, kWide } << at(0, 640, 480) << QSize(640, 480)
            << QStringList { "0:640x480", "1:1920x1080" } << Choice(at(1, 1920, 1080));
        // The settled camera's size was already its nearest; the next one aims at the stored one.
        QTest::newRow("the next camera's size is nearest the stored one, not the settled one")
            << Cameras { kBusy, kDesk } << at(0, 1920, 1080) << QSize(1024, 768)
            << QStringList { "0:1920x1080", "1:3264x2448" } << Choice(at(1, 3264, 2448));
        QTest::newRow("a camera that offers nothing is not tried")
            << Cameras { kBusy, FakeCamera {}, kWide } << at(0, 1920, 1080) << QSize(1920, 1080)
            << QStringList { "0:1920x1080", "2:1920x1080" } << Choice(at(2, 1920, 1080));
        // Camera 0 would have streamed at 640x480, but that size is not tried: each camera gets
        // one attempt.
        QTest::newRow("streams only at some sizes: another camera rather than another size")
            << Cameras { FakeCamera { { "1920x1080", "640x480" }, { "640x480" } }, kWide } << at(0, 1920, 1080)
            << QSize(1920, 1080) << QStringList { "0:1920x1080", "1:1920x1080" } << Choice(at(1, 1920, 1080));
        QTest::newRow("none streams") << Cameras { kBusy, kBusy } << at(0, 640, 480) << QSize(640, 480)
                                      << QStringList { "0:640x480", "1:640x480" } << Choice();
        // Camera 0 has no size to start at, so it is missing from the list of attempts. Nothing is
        // wanted either, so camera 1 takes its first size.
        QTest::newRow("no size settled: only the others, at their first")
            << Cameras { FakeCamera {}, kWide } << at(0, 0, 0) << QSize() << QStringList { "1:1920x1080" }
            << Choice(at(1, 1920, 1080));
    }

    void start()
    {
        QFETCH(Cameras, cameras);
        QFETCH(CameraChoice, settled);
        QFETCH(QSize, wanted);
        QFETCH(QStringList, tried);
        QFETCH(Choice, streaming);
        Rig rig { cameras, {} };
        const Choice c = startFirstThatStreams(settled, wanted, cameras.size(), rig.offered(), rig.start());
        QCOMPARE(rig.tried, tried);
        QCOMPARE(text(c), text(streaming));
    }

    void restart_data()
    {
        QTest::addColumn<Cameras>("cameras");
        QTest::addColumn<Choice>("running");
        QTest::addColumn<CameraChoice>("chosen");
        QTest::addColumn<bool>("restarts");
        QTest::addColumn<QStringList>("tried");
        QTest::addColumn<Choice>("streaming");
        const Cameras two { kDesk, kBusy };
        QTest::newRow("the same camera and size: nothing")
            << two << Choice(at(0, 640, 480)) << at(0, 640, 480) << false << QStringList() << Choice(at(0, 640, 480));
        // kDesk does not offer 800x600, so that start is refused and the earlier 640x480 is
        // started again. The stream ends up where it was, at the cost of a second start.
        QTest::newRow("a size that does not start: back to the running one")
            << two << Choice(at(0, 640, 480)) << at(0, 800, 600) << true << QStringList { "0:800x600", "0:640x480" }
            << Choice(at(0, 640, 480));
        // Equal widths with heights 1080 and 1200 must still count as a different choice.
        QTest::newRow("only the height") << Cameras { FakeCamera { { "1920x1080", "1920x1200" }, { "*" } } }
                                         << Choice(at(0, 1920, 1080)) << at(0, 1920, 1200) << true
                                         << QStringList { "0:1920x1200" } << Choice(at(0, 1920, 1200));
        QTest::newRow("another size it offers") << two << Choice(at(0, 640, 480)) << at(0, 1600, 1200) << true
                                                << QStringList { "0:1600x1200" } << Choice(at(0, 1600, 1200));
        QTest::newRow("another camera, busy: back to the running one")
            << two << Choice(at(0, 640, 480)) << at(1, 640, 480) << true << QStringList { "1:640x480", "0:640x480" }
            << Choice(at(0, 640, 480));
        // An empty "running" never equals a choice, so picking the same camera again serves as
        // another attempt after a failed start.
        QTest::newRow("nothing ran: the same choice is tried again")
            << Cameras { kDesk } << Choice() << at(0, 640, 480) << true << QStringList { "0:640x480" }
            << Choice(at(0, 640, 480));
        // Nothing ran before, so there is nothing to go back to: one attempt, then none.
        QTest::newRow("neither streams") << Cameras { kBusy, kBusy } << Choice() << at(1, 640, 480) << true
                                         << QStringList { "1:640x480" } << Choice();
    }

    void restart()
    {
        QFETCH(Cameras, cameras);
        QFETCH(Choice, running);
        QFETCH(CameraChoice, chosen);
        QFETCH(bool, restarts);
        QFETCH(QStringList, tried);
        QFETCH(Choice, streaming);
        Rig rig { cameras, {} };
        QCOMPARE(needsRestart(running, chosen), restarts);
        // A row that needs no restart ends here, as restartStream() is only called once
        // needsRestart() has said yes.
        if (!restarts)
            return;
        const Choice c = restartStream(running, chosen, rig.start());
        QCOMPARE(rig.tried, tried);
        QCOMPARE(text(c), text(streaming));
    }
};

QTEST_MAIN(TestCameraChoice)
#include "tst_camerachoice.moc"
