// The live preview: frame callback, fitting, turning and painting.
#include "cammainwindow.h"
#include "framefeed.h"
#include "literalpreview.h"
#include "modalwatcher.h"
#include "previewrenderer.h"
#include "previewstatus.h"
#include "quietlog.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Largest difference of any colour channel between two pictures of one size, and how
// many pixels differ by more than `tolerance`.
struct Difference
{
    int worst = 0;
    int over = 0;
};

Difference compare(const QImage& a, const QImage& b, int tolerance)
{
    Difference d;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int diff = qMax(qMax(qAbs(qRed(p[col]) - qRed(q[col])), qAbs(qGreen(p[col]) - qGreen(q[col]))),
                                  qAbs(qBlue(p[col]) - qBlue(q[col])));
            d.worst = qMax(d.worst, diff);
            if (diff > tolerance)
                ++d.over;
        }
    }
    return d;
}

// Squares of 96 pixels, black and yellow.
QImage chequered(int width, int height)
{
    QImage frame(width, height, QImage::Format_RGB888);
    QPainter p(&frame);
    for (int y = 0; y < height; y += 96)
        for (int x = 0; x < width; x += 96)
            p.fillRect(x, y, 96, 96, ((x + y) / 96) % 2 ? Qt::black : Qt::yellow);
    return frame;
}

QRect boundingBoxOf(const QImage& img, QRgb colour)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

} // namespace

class TestPreview : public QObject
{
    Q_OBJECT

    std::unique_ptr<CamMainWindow> w;

    void clickSequence(const QString& clicks, QStringList* angles = nullptr)
    {
        for (QChar c : clicks) {
            QTest::mouseClick(c == 'R' ? w->rotateRightBtn : w->rotateLeftBtn, Qt::LeftButton);
            if (angles)
                *angles << QString::number(w->nRotate);
        }
    }

private slots:
    // What the preview says besides the picture, step by step (times in ms).
    void statusStates_data()
    {
        QTest::addColumn<QString>("steps"); // "frames@ms" each, after a start with 0 frames at 0
        QTest::addColumn<QString>("states");
        QTest::newRow("no frame yet, however long") << "0@500,0@5000"
                                                    << "idle,idle";
        QTest::newRow("frames come") << "1@40,2@80,3@1000"
                                     << "live,live,live";
        QTest::newRow("a second without frames") << "1@40,1@999,1@1040"
                                                 << "live,live,stalled";
        QTest::newRow("frames come again") << "1@40,1@2000,2@2040,2@2500"
                                           << "live,stalled,live,live";
        QTest::newRow("stopped again") << "1@40,1@2000,2@2040,2@3040"
                                       << "live,stalled,live,stalled";
    }

    void statusStates()
    {
        QFETCH(QString, steps);
        QFETCH(QString, states);
        const QMap<PreviewStatus::State, QString> names { { PreviewStatus::State::Idle, "idle" },
                                                          { PreviewStatus::State::Live, "live" },
                                                          { PreviewStatus::State::Stalled, "stalled" } };
        PreviewStatus status;
        status.streamStarted(0, 0);
        QStringList seen;
        for (const QString& step : steps.split(',')) {
            status.update(step.section('@', 0, 0).toULongLong(), step.section('@', 1, 1).toLongLong());
            seen << names.value(status.state());
            QCOMPARE(status.message().isEmpty(), status.state() != PreviewStatus::State::Stalled);
        }
        QCOMPARE(seen.join(','), states);
        status.streamStopped();
        QCOMPARE(status.state(), PreviewStatus::State::Idle);
    }

    // Frames that pause a moment are a reason to ask after the camera, long before a
    // stall is told; no frame yet, or a stopped stream, is none.
    void statusTellsAPause()
    {
        PreviewStatus status;
        status.streamStarted(0, 0);
        status.update(0, 500);
        QVERIFY(!status.paused(500));
        status.update(1, 1000);
        QVERIFY(!status.paused(1000 + PreviewStatus::pauseMs - 1));
        QVERIFY(status.paused(1000 + PreviewStatus::pauseMs));
        QCOMPARE(status.state(), PreviewStatus::State::Live);
        status.update(1, 2500);
        QVERIFY(status.paused(2500));
        status.update(2, 2600);
        QVERIFY(!status.paused(2600));
        status.streamStopped();
        QVERIFY(!status.paused(5000));
    }

    void statusDrawsOverThePicture()
    {
        PreviewStatus status;
        QImage canvas(400, 300, QImage::Format_RGB32);
        canvas.fill(QColor(200, 200, 200));
        const QRect picture(50, 40, 300, 200);
        {
            QPainter painter(&canvas);
            status.draw(painter, picture); // nothing to say: nothing drawn
        }
        QCOMPARE(canvas.pixelColor(200, 60), QColor(200, 200, 200));
        status.streamStarted(0, 0);
        status.update(1, 10);
        status.update(1, 2000);
        {
            QPainter painter(&canvas);
            status.draw(painter, picture);
        }
        QVERIFY(qGray(canvas.pixel(200, 60)) < 120); // dimmed
        QCOMPARE(canvas.pixelColor(20, 20), QColor(200, 200, 200)); // only the picture
        int white = 0;
        for (int y = picture.top(); y <= picture.bottom(); ++y)
            for (int x = picture.left(); x <= picture.right(); ++x)
                white += qGray(canvas.pixel(x, y)) > 230 ? 1 : 0;
        QVERIFY2(white > 100, "no message"); // the text
    }

    void initTestCase()
    {
        quietPlatformNotes();
        // No camera: frames are handed to the callback by the tests themselves.
        qputenv("LENSEL_CAMERAS", "");
    }

    void init()
    {
        ModalWatcher boxes;
        w.reset(new CamMainWindow(nullptr));
        QCOMPARE(boxes.seen.size(), 1);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    void cleanup()
    {
        w.reset();
        QVERIFY(g_Camself == nullptr);
    }

    void rotationCounters_data()
    {
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QString>("angles");
        QTest::newRow("right x5") << "RRRRR"
                                  << "90,180,270,360,90";
        QTest::newRow("left x5") << "LLLLL"
                                 << "270,180,90,0,270";
        QTest::newRow("right, left, left") << "RLL"
                                           << "90,0,-90";
        QTest::newRow("right, left x5, right") << "RLLLLLR"
                                               << "90,0,-90,-180,-270,0,450";
        QTest::newRow("left, right x4") << "LRRRR"
                                        << "270,360,450,540,630";
    }

    void rotationCounters()
    {
        QFETCH(QString, clicks);
        QFETCH(QString, angles);
        QStringList seen;
        clickSequence(clicks, &seen);
        QCOMPARE(seen.join(','), angles);
        QVERIFY(w->nRightRotateIndex >= 0 && w->nRightRotateIndex <= 4);
        QVERIFY(w->nLeftRotateIndex >= 0 && w->nLeftRotateIndex <= 4);
    }

    void rotationReappliesCropLook()
    {
        // No camera: the crop button still shows auto-crop on; a turn shows the crop state.
        QVERIFY(w->cutBtn->isChecked());
        w->cutBtn->setChecked(false);
        clickSequence("R");
        QVERIFY(w->cutBtn->isChecked());
        QTest::mouseClick(w->cutBtn, Qt::LeftButton); // off
        clickSequence("L");
        QVERIFY(!w->cutBtn->isChecked());
    }

    void shownAreaEndsAtTheBand_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<int>("bandTop");
        QTest::addColumn<QRect>("shown");
        QTest::newRow("restored window") << QSize(620, 335) << 340 << QRect(0, 50, 620, 290);
        QTest::newRow("band below the area") << QSize(620, 200) << 400 << QRect(0, 50, 620, 200);
        QTest::newRow("band over the title row") << QSize(620, 335) << 30 << QRect(0, 50, 620, 0);
    }

    void shownAreaEndsAtTheBand()
    {
        QFETCH(QSize, area);
        QFETCH(int, bandTop);
        QFETCH(QRect, shown);
        QCOMPARE(PreviewRenderer::shownArea(area, bandTop), shown);
    }

    void fitArithmetic_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("shown");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("rotate");
        QTest::addColumn<QRect>("expected");
        const QSize f(3264, 2448);
        const QRect landscape(0, 50, 800, 600);
        QTest::newRow("landscape area") << f << landscape << 1.0 << 0.0 << QRect(0, 49, 801, 601);
        QTest::newRow("quarter turn") << f << landscape << 1.0 << 90.0 << QRect(174, 49, 450, 601);
        QTest::newRow("-90 is a quarter turn") << f << landscape << 1.0 << -90.0 << QRect(174, 49, 450, 601);
        QTest::newRow("450 is a quarter turn") << f << landscape << 1.0 << 450.0 << QRect(174, 49, 450, 601);
        QTest::newRow("630 is a quarter turn") << f << landscape << 1.0 << 630.0 << QRect(174, 49, 450, 601);
        QTest::newRow("-270 is a quarter turn") << f << landscape << 1.0 << -270.0 << QRect(174, 49, 450, 601);
        QTest::newRow("180 keeps the aspect") << f << landscape << 1.0 << 180.0 << QRect(0, 49, 801, 601);
        QTest::newRow("portrait area") << f << QRect(0, 50, 400, 600) << 1.0 << 0.0 << QRect(0, 199, 401, 300);
        QTest::newRow("1:1 enlargement") << f << QRect(0, 50, 620, 330) << 3264.0 << 0.0
                                         << QRect(-2086, -1582, 4792, 3594);
        // Areas whose long side is not the picture's: the other side is fitted.
        QTest::newRow("wide picture, nearly square area")
            << QSize(1920, 1080) << QRect(0, 50, 1066, 616) << 1.0 << 0.0 << QRect(0, 57, 1067, 600);
        QTest::newRow("turned picture, tall area")
            << f << QRect(0, 50, 620, 700) << 1.0 << 90.0 << QRect(47, 49, 525, 701);
        QTest::newRow("area moved down") << f << QRect(30, 100, 400, 300) << 1.0 << 0.0 << QRect(29, 99, 401, 301);
    }

    void fitArithmetic()
    {
        QFETCH(QSize, frame);
        QFETCH(QRect, shown);
        QFETCH(qreal, scale);
        QFETCH(qreal, rotate);
        QFETCH(QRect, expected);
        QCOMPARE(PreviewRenderer::targetRect(frame, shown, scale, rotate), expected);
    }

    // The page's foot must be in view: the whole picture lies between the title row and
    // the band under the preview, centred there, at any window size and turn.
    void pictureStaysAboveTheBand_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<qreal>("rotate");
        for (const QSize& size : { QSize(840, 480), QSize(1286, 1030) })
            for (qreal r : { 0.0, 90.0 })
                QTest::addRow("%dx%d, %g degrees", size.width(), size.height(), r) << size << r;
    }

    void pictureStaysAboveTheBand()
    {
        QFETCH(QSize, windowSize);
        QFETCH(qreal, rotate);
        w->resize(windowSize);
        QTRY_COMPARE(w->size(), windowSize);
        QTRY_COMPARE(w->leftBottomWidget->geometry().bottom(), windowSize.height() - 1);
        QImage red(1600, 1200, QImage::Format_RGB888);
        red.fill(QColor(255, 0, 0));
        feedFrame(red);
        w->nRotate = rotate;
        const QRect box = boundingBoxOf(ownPaint(*w), qRgb(255, 0, 0));
        const int bandTop = w->leftBottomWidget->mapTo(w.get(), QPoint(0, 0)).y();
        const int columnLeft = w->rightWidget->mapTo(w.get(), QPoint(0, 0)).x();
        QVERIFY2(box.bottom() < bandTop,
                 qPrintable(QString("picture ends at row %1, band at %2").arg(box.bottom()).arg(bandTop)));
        QVERIFY(box.top() >= 49);
        QVERIFY(box.left() >= 0);
        QVERIFY(box.right() <= columnLeft);
        // Centred between the title row and the band, and across the preview's width.
        QVERIFY(qAbs(box.center().y() - (50 + bandTop - 1) / 2) <= 1);
        QVERIFY(qAbs(box.center().x() - (w->videoWidget->width() - 1) / 2) <= 1);
        // One side meets the area's edges.
        const QRect shown = w->previewArea();
        QVERIFY(box.height() >= shown.height() || box.width() >= shown.width());
    }

    void landscapeAreaDrawsPictureOnePixelTaller()
    {
        // Make the shown area exactly 600 pixels high and wider than that.
        w->resize(1400, 800);
        QTRY_COMPARE(w->size(), QSize(1400, 800));
        w->resize(1400, 800 + 600 - w->previewArea().height());
        QTRY_COMPARE(w->previewArea().height(), 600);
        QImage red(640, 480, QImage::Format_RGB888);
        red.fill(QColor(255, 0, 0));
        feedFrame(red);
        const QRect box = boundingBoxOf(ownPaint(*w), qRgb(255, 0, 0));
        QCOMPARE(box.height(), 601);
        QCOMPARE(box.width(), 801);
        QCOMPARE(box.top(), 49);
        QVERIFY(qAbs(box.center().x() - w->videoWidget->width() / 2) <= 1);
    }

    void panelOnlyBeforeFirstFrame()
    {
        QVERIFY(sharedFrame().isNull());
        QPalette palette = w->palette(); // the default window colour is the panel's grey
        palette.setColor(QPalette::Window, QColor(200, 0, 200));
        w->setPalette(palette);
        const QImage img = ownPaint(*w);
        const QRgb panel = qRgb(239, 239, 239);
        for (const QPoint& p : { QPoint(40, 40), w->rect().center(), QPoint(w->width() - 40, w->height() - 40) })
            QCOMPARE(img.pixel(p) & 0xffffff, panel & 0xffffff);
        // Outside the rounded corner the window's own background shows.
        QCOMPARE(img.pixel(1, 1) & 0xffffff, w->palette().color(QPalette::Window).rgb() & 0xffffff);
        QCOMPARE(boundingBoxOf(img, panel), QRect(10, 10, w->width() - 20, w->height() - 20));
    }

    void frameCallbackCopiesRowsAndReusesTheImage()
    {
        // 81 pixels of 3 bytes: the image's rows are longer than the packed source rows.
        const QImage first = gradientFrame(81, 61);
        feedFrame(first);
        QImage* image = nullptr;
        {
            QMutexLocker lock(&MutexCamDataBuffLock);
            image = g_Camimage;
        }
        QVERIFY(image);
        QCOMPARE(sharedFrame().format(), QImage::Format_RGB888);
        QCOMPARE(sharedFrame(), first);

        const QImage second = gradientFrame(81, 61).mirrored(true, true);
        feedFrame(second);
        {
            QMutexLocker lock(&MutexCamDataBuffLock);
            QCOMPARE(g_Camimage, image); // same size: the image is reused
        }
        QCOMPARE(sharedFrame(), second);

        const QImage other = gradientFrame(64, 48);
        feedFrame(other);
        QCOMPARE(sharedFrame().size(), QSize(64, 48));
        QCOMPARE(sharedFrame(), other);
    }

    void frameWithoutPixelsMakesAnImageOfItsSize()
    {
        CamMainWindow::ReceiveImage(nullptr, 0, 32, 24, 0);
        QCOMPARE(sharedFrame().size(), QSize(32, 24));
        CamMainWindow::ReceiveImage(nullptr, 0, 0, 24, 0); // nothing to show: ignored
        QCOMPARE(sharedFrame().size(), QSize(32, 24));
    }

    void paintMatchesThePlainRendering_data()
    {
        QTest::addColumn<qreal>("rotate");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QSize>("windowSize");
        for (qreal r : { 0.0, 90.0, 180.0, 270.0, -90.0, -180.0 })
            QTest::addRow("%g degrees", r) << r << 1.0 << QSize(840, 480);
        QTest::newRow("portrait window") << 90.0 << 1.0 << QSize(840, 1400);
        QTest::newRow("1:1, quarter turn") << 270.0 << 3264.0 << QSize(840, 480);
    }

    void paintMatchesThePlainRendering()
    {
        QFETCH(qreal, rotate);
        QFETCH(qreal, scale);
        QFETCH(QSize, windowSize);
        w->resize(windowSize);
        QCoreApplication::processEvents();
        const QImage frame = gradientFrame(3264, 2448);
        feedFrame(frame);
        w->nRotate = rotate;
        w->nVideoScaleSize = scale;
        const QImage mine = ownPaint(*w);
        const QImage plain = literalPreviewImage(w->size(), w->palette().color(QPalette::Window), &frame,
                                                 w->previewArea(), scale, rotate);
        // Nearest-pixel sampling may pick a neighbour of the plain path's pixel: on this
        // smooth picture that is a step of a level or two at most.
        const Difference d = compare(mine, plain, 2);
        QVERIFY2(d.over == 0, qPrintable(QString("%1 pixels off, worst %2").arg(d.over).arg(d.worst)));
    }

    void paintMatchesThePlainRenderingOnSharpEdges()
    {
        // A chequered frame: a sample off by one lands on the other colour, so count them.
        const QImage frame = chequered(3264, 2448);
        for (qreal rotate : { 0.0, 90.0, 180.0, 270.0 }) {
            w->nRotate = rotate;
            ownPaint(*w); // the view the next frame is kept for
            feedFrame(frame);
            const QImage mine = ownPaint(*w);
            const QImage plain = literalPreviewImage(w->size(), w->palette().color(QPalette::Window), &frame,
                                                     w->previewArea(), 1.0, rotate);
            const Difference d = compare(mine, plain, 4);
            // Only pixels whose sample falls exactly on a square's edge may differ.
            QVERIFY2(d.over < mine.width() * mine.height() / 500,
                     qPrintable(QString("%1 degrees: %2 pixels off").arg(rotate).arg(d.over)));
        }
    }

    // The callback keeps only the pixels the view shows: the paint finds them all there,
    // through frames of other sizes, larger and smaller than the picture on screen.
    void framesKeepOnlyTheShownPixels_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("rotate");
        QTest::addColumn<bool>("whole"); // shown at its size or larger: every pixel kept
        QTest::newRow("8 MP") << QSize(3264, 2448) << 0.0 << false;
        QTest::newRow("8 MP, quarter turn") << QSize(3264, 2448) << 90.0 << false;
        QTest::newRow("1080p, half turn") << QSize(1920, 1080) << 180.0 << false;
        QTest::newRow("smaller than shown") << QSize(160, 120) << 270.0 << true;
    }

    void framesKeepOnlyTheShownPixels()
    {
        QFETCH(QSize, size);
        QFETCH(qreal, rotate);
        QFETCH(bool, whole);
        w->nRotate = rotate;
        // Each frame follows one of another size (the image swapped in anew), as after a
        // change of resolution.
        const QSize other = size == QSize(3264, 2448) ? QSize(1920, 1080) : QSize(3264, 2448);
        ownPaint(*w);
        feedFrame(chequered(other.width(), other.height()));
        ownPaint(*w);
        const QImage frame = chequered(size.width(), size.height());
        feedFrame(frame);
        QCOMPARE(sharedFrameSize(), size);
        const QImage kept = sharedFrame();
        const QRect shown = PreviewRenderer::targetRect(size, w->previewArea(), 1.0, rotate).intersected(w->rect());
        if (whole) {
            QCOMPARE(kept, frame);
        } else {
            // One pixel for each shown one, and no more.
            const bool turned = PreviewRenderer::isQuarterTurn(rotate);
            QCOMPARE(kept.size(), turned ? shown.size().transposed() : shown.size());
            QMutexLocker lock(&MutexCamDataBuffLock);
            for (int i = 0; i < kept.width(); i += 37)
                for (int j = 0; j < kept.height(); j += 29)
                    QCOMPARE(kept.pixel(i, j),
                             frame.pixel(g_CamSampling.columns[size_t(i)], g_CamSampling.rows[size_t(j)]));
        }
        const QImage mine = ownPaint(*w);
        const QImage plain = literalPreviewImage(w->size(), w->palette().color(QPalette::Window), &frame,
                                                 w->previewArea(), 1.0, rotate);
        const Difference d = compare(mine, plain, 4);
        QVERIFY2(d.over < mine.width() * mine.height() / 500, qPrintable(QString("%1 pixels off").arg(d.over)));
    }

    // Frames from the camera's thread while the GUI thread paints, turns and resizes: the
    // view and the kept pixels cross under one lock; the last frame is shown as it is.
    void framesArriveWhileTheViewChanges()
    {
        const QImage large = chequered(1920, 1080);
        const QImage small = gradientFrame(640, 480);
        const QByteArray largeBytes = packedRgb(large);
        const QByteArray smallBytes = packedRgb(small);
        std::atomic<bool> stop { false };
        std::thread camera([&] {
            for (int i = 0; !stop; ++i) {
                const QByteArray& b = i % 2 ? smallBytes : largeBytes;
                const QSize s = i % 2 ? small.size() : large.size();
                CamMainWindow::ReceiveImage(const_cast<char*>(b.constData()), b.size(), s.width(), s.height(), 0);
            }
        });
        for (int i = 0; i < 40; ++i) {
            w->nRotate = 90.0 * (i % 4);
            if (i % 10 == 0)
                w->resize(i % 20 ? QSize(900, 560) : QSize(840, 480));
            QCoreApplication::processEvents();
            ownPaint(*w);
        }
        stop = true;
        camera.join();
        w->nRotate = 90;
        ownPaint(*w);
        feedFrame(large);
        const QImage mine = ownPaint(*w);
        const QImage plain
            = literalPreviewImage(w->size(), w->palette().color(QPalette::Window), &large, w->previewArea(), 1.0, 90);
        const Difference d = compare(mine, plain, 4);
        QVERIFY2(d.over < mine.width() * mine.height() / 500, qPrintable(QString("%1 pixels off").arg(d.over)));
    }

    void twoPaintsWithoutNewFrameAreEqual()
    {
        feedFrame(gradientFrame(640, 480));
        w->nRotate = -90;
        const QImage a = ownPaint(*w);
        const QImage b = ownPaint(*w);
        QCOMPARE(a, b);
        // The picture is turned a quarter: taller than wide in a landscape area.
        const QRect target = PreviewRenderer::targetRect(QSize(640, 480), w->previewArea(), 1.0, -90);
        QVERIFY(target.height() > target.width());
        // Turned to the left: the frame's top-left (black) is at the bottom-left now.
        const QRgb bottomLeft = a.pixel(target.left() + 2, qMin(target.bottom(), w->height() - 1) - 2);
        const QRgb topRight = a.pixel(target.right() - 2, target.top() + 2);
        QVERIFY(qRed(bottomLeft) < 20);
        QVERIFY(qRed(topRight) > 235);
    }

    void newFrameIsShownAtNextPaint()
    {
        QImage red(64, 48, QImage::Format_RGB888);
        red.fill(QColor(255, 0, 0));
        QImage blue(64, 48, QImage::Format_RGB888);
        blue.fill(QColor(0, 0, 255));
        feedFrame(red);
        const QPoint middle = w->previewArea().center();
        QCOMPARE(ownPaint(*w).pixel(middle) & 0xffffff, 0xff0000u);
        feedFrame(blue);
        QCOMPARE(ownPaint(*w).pixel(middle) & 0xffffff, 0x0000ffu);
    }

    void callbackQueuesRepaintWithoutWaiting()
    {
        PaintCounter counter;
        w->installEventFilter(&counter);
        QCoreApplication::processEvents();
        counter.paints = 0;
        const QByteArray bytes = packedRgb(gradientFrame(320, 240));
        // The GUI thread is not running events while the frames arrive: the callback
        // must return all the same.
        std::thread camera([&] {
            for (int i = 0; i < 20; ++i)
                CamMainWindow::ReceiveImage(const_cast<char*>(bytes.constData()), bytes.size(), 320, 240, 0);
        });
        camera.join();
        QCOMPARE(counter.paints, 0);
        QTRY_VERIFY(counter.paints > 0);
        w->removeEventFilter(&counter);
    }

    void oneToOneAndZoom()
    {
        QCOMPARE(w->nVideoScaleSize, 1.0);
        w->oneTOneBtn->click(); // hidden, but connected
        QCOMPARE(w->nVideoScaleSize, 1.0); // no frame yet
        feedFrame(gradientFrame(640, 480));
        w->oneTOneBtn->click();
        QCOMPARE(w->nVideoScaleSize, 640.0);
        w->zoomInBtn->click();
        w->zoomOutBtn->click();
        QCOMPARE(w->nVideoScaleSize, 640.0);
        QCOMPARE(w->nRotate, 0.0);
    }

    void destroyWhileFramesArrive()
    {
        std::atomic<bool> stop { false };
        const QByteArray bytes = packedRgb(gradientFrame(320, 240));
        std::thread camera([&] {
            while (!stop)
                CamMainWindow::ReceiveImage(const_cast<char*>(bytes.constData()), bytes.size(), 320, 240, 0);
        });
        QTest::qWait(50);
        w.reset();
        QTest::qWait(20);
        stop = true;
        camera.join();
        {
            QMutexLocker lock(&MutexCamDataBuffLock);
            QVERIFY(g_Camself == nullptr);
        }
        QCoreApplication::processEvents(); // a queued repaint for the gone window is dropped
        ModalWatcher boxes;
        w.reset(new CamMainWindow(nullptr)); // a new window gets repaints again
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        PaintCounter counter;
        w->installEventFilter(&counter);
        QCoreApplication::processEvents();
        counter.paints = 0;
        feedFrame(gradientFrame(64, 48));
        QTRY_VERIFY(counter.paints > 0);
        w->removeEventFilter(&counter);
    }
};

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
