// The still-scene detector on made-up frames with made-up times: when it fires, and
// when it must not.
#include "pageoutline.h"
#include "scenesample.h"
#include "stillscenedetector.h"

#include <QtTest>

#include <cstring>

namespace {

// A 160 x 120 grey scene: a light "page" rectangle at (x, y) on a dark desk, with a
// frame counter corner that differs on every frame, as a camera's noise would.
SceneSample scene(int x, int y, int frame = 0, bool outline = false)
{
    SceneSample s;
    s.width = 160;
    s.height = 120;
    s.grey.assign(size_t(s.width * s.height), 60);
    for (int r = y; r < y + 70 && r < s.height; ++r)
        for (int c = x; c < x + 50 && c < s.width; ++c)
            s.grey[size_t(r * s.width + c)] = 220;
    for (int i = 0; i < 40; ++i) // the counter: 40 pixels of 19200
        s.grey[size_t(i)] = uint8_t(frame * 37);
    s.outline.width = 640;
    s.outline.height = 480;
    s.outline.crossings.fill(-1);
    if (outline) {
        s.outline.found = true;
        for (size_t i = 0; i < s.outline.crossings.size(); i += 2) {
            s.outline.crossings[i] = int16_t(4 * x);
            s.outline.crossings[i + 1] = int16_t(4 * x + 200);
        }
    }
    return s;
}

// Feeds `frames` frames of one scene at 15 per second from `ms` on; counts the fires.
struct Feeder
{
    StillSceneDetector detector;
    int64_t ms = 0;
    int frame = 0;
    double lastProgress = 0;

    int hold(int x, int y, int frames, bool outline = false)
    {
        int fires = 0;
        for (int i = 0; i < frames; ++i) {
            const StillSceneDetector::Step step = detector.feed(scene(x, y, ++frame, outline), ms);
            lastProgress = step.progress;
            fires += step.fire ? 1 : 0;
            ms += 66;
        }
        return fires;
    }
};

} // namespace

class TestStillSceneDetector : public QObject
{
    Q_OBJECT

private slots:
    void firstSceneCountsAsTaken()
    {
        Feeder f;
        QCOMPARE(f.hold(10, 10, 60), 0);
        QCOMPARE(f.lastProgress, 0.0);
    }

    void newSceneFiresOnceAfterHoldingStill()
    {
        Feeder f;
        f.hold(10, 10, 5);
        QCOMPARE(f.hold(80, 30, 16), 0); // still for 990 ms: not yet
        QVERIFY(f.lastProgress > 0.8 && f.lastProgress < 1.0);
        QCOMPARE(f.hold(80, 30, 1), 1);
        QCOMPARE(f.hold(80, 30, 40), 0); // waiting for the answer
        f.detector.captured();
        QCOMPARE(f.hold(80, 30, 40), 0);
        QCOMPARE(f.lastProgress, 0.0);
    }

    void declinedFiresAgainAfterAnotherHold()
    {
        Feeder f;
        f.hold(10, 10, 5);
        QCOMPARE(f.hold(80, 30, 17), 1);
        f.detector.declined();
        QCOMPARE(f.hold(80, 30, 15), 0);
        QCOMPARE(f.hold(80, 30, 1), 1);
    }

    void movingSceneNeverFires()
    {
        Feeder f;
        f.hold(10, 10, 5);
        int fires = 0;
        for (int i = 0; i < 100; ++i)
            fires += f.hold(20 + (i % 4) * 6, 30, 1);
        QCOMPARE(fires, 0);
        QCOMPARE(f.lastProgress, 0.0);
    }

    void knownScenesAreNotTakenAgain()
    {
        Feeder f;
        f.hold(10, 10, 5); // the empty desk, say
        QCOMPARE(f.hold(80, 30, 20), 1);
        f.detector.captured();
        QCOMPARE(f.hold(10, 10, 30), 0); // back to the start: known
        QCOMPARE(f.hold(80, 30, 30), 0); // the page taken before, laid again
        QCOMPARE(f.hold(100, 40, 30), 1); // a new one
    }

    void captureByHandCountsToo()
    {
        Feeder f;
        f.hold(10, 10, 5);
        f.hold(80, 30, 5);
        f.detector.captured(); // Space pressed before the still second was over
        QCOMPARE(f.hold(80, 30, 30), 0);
    }

    void pageExpectedNeedsAnOutline()
    {
        Feeder f;
        f.detector.setPageExpected(true);
        f.hold(10, 10, 5, true);
        QCOMPARE(f.hold(80, 30, 30, false), 0); // no page found: nothing to crop to
        QCOMPARE(f.hold(100, 30, 30, true), 1);
        f.detector.captured();
        f.detector.setPageExpected(false);
        QCOMPARE(f.hold(80, 30, 30, false), 1); // crop off: any new scene
    }

    void wanderingOutlineIsMotion()
    {
        Feeder f;
        f.hold(10, 10, 5, true);
        int fires = 0;
        for (int i = 0; i < 60; ++i) {
            SceneSample s = scene(80, 30, i, true);
            s.outline.crossings[0] = int16_t(320 + (i % 2) * 40); // the detector is unsure of one edge
            fires += f.detector.feed(s, f.ms).fire ? 1 : 0;
            f.ms += 66;
        }
        QCOMPARE(fires, 0);
    }

    void resetForgetsTheKnownScenes()
    {
        Feeder f;
        f.hold(10, 10, 5);
        QCOMPARE(f.hold(80, 30, 20), 1);
        f.detector.captured();
        f.detector.reset();
        QCOMPARE(f.hold(10, 10, 30), 0); // the first frame after a reset is known again
        QCOMPARE(f.hold(80, 30, 30), 1); // and the earlier page is new again
    }

    void outlineFromTheFrame()
    {
        // The SDK's green line: a rectangle from (100, 80) to (500, 400) in a 640 x 480 frame.
        QByteArray frame(640 * 480 * 3, char(70));
        auto at = [&](int x, int y) { return reinterpret_cast<uint8_t*>(frame.data()) + (y * 640 + x) * 3; };
        for (int x = 100; x <= 500; ++x)
            for (int y : { 80, 81, 400, 401 }) {
                uint8_t* p = at(x, y);
                p[0] = 0, p[1] = 230, p[2] = 60;
            }
        for (int y = 80; y <= 401; ++y)
            for (int x : { 100, 101, 499, 500 }) {
                uint8_t* p = at(x, y);
                p[0] = 0, p[1] = 230, p[2] = 60;
            }
        const PageOutline outline = PageOutline::trace(at(0, 0), 640, 480);
        QVERIFY(outline.found);
        QCOMPARE(int(outline.crossings[2 * 6]), 100); // a middle row: left and right edge
        QCOMPARE(int(outline.crossings[2 * 6 + 1]), 500);
        QVERIFY(outline.sameAs(outline, 0.015));
        PageOutline shifted = outline;
        shifted.crossings[2 * 6] = 130;
        QVERIFY(!outline.sameAs(shifted, 0.015));
        const QByteArray paper(640 * 480 * 3, char(200));
        QVERIFY(!PageOutline::trace(reinterpret_cast<const uint8_t*>(paper.constData()), 640, 480).found);
    }

    void sampleIsSmallAndGrey()
    {
        QByteArray frame(3264 * 2448 * 3, char(0));
        for (int i = 0; i < frame.size(); i += 3)
            frame[i + 1] = char(200); // all green
        const SceneSample s = SceneSample::fromRgb(reinterpret_cast<const uint8_t*>(frame.constData()), 3264, 2448);
        QCOMPARE(s.width, 160);
        QCOMPARE(s.height, 120);
        QCOMPARE(int(s.grey[500]), 200 * 150 / 256);
        QCOMPARE(s.changedShare(s, 24), 0.0);
    }
};

QTEST_MAIN(TestStillSceneDetector)
#include "tst_stillscenedetector.moc"
