// Drawing one thumbnail entry of an 8 MP JPEG capture, against the two yardsticks:
//  - the first paint (cache empty: read, scaled decode, scale) against a full-size
//    decode of the same file (read + turbojpeg at full size), target at most 1/3;
//  - a repeated paint (from the cache) against the straightforward path that every
//    paint reads, decodes, copies pixel by pixel into a canvas and scales, target at
//    most 1/50.
// The table is printed after the runs.

#include "../tests/support/literalthumbnail.h"
#include "benchmain.h"
#include "datatype.h"
#include "lensel.h"
#include "picitemdelegate.h"
#include "thumbnailcache.h"
#include "uiresources.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The capture is written to disk by Cam_CameraCaptureFile, so the frames handed to this callback
// are dropped.
int32_t ignoreFrame(void*, int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

// One capture written by the SDK's virtual camera at 3264 x 2448, as a scan makes it;
// a drawn page saved by Qt if the SDK cannot capture here.
struct Capture
{
    // Owns the folder the JPEG lies in. QTemporaryDir deletes it when the one Capture is destroyed
    // at exit, so the path stays good through all runs.
    QTemporaryDir dir;
    QString path;
    QStandardItemModel model;
    // A plain QModelIndex holds only while its model stays unchanged: it is taken after the single
    // row is appended, and nothing touches the model afterwards.
    QModelIndex index;

    Capture()
    {
        path = dir.filePath("image_001.jpg");
        const QByteArray utf8 = path.toUtf8();
        Cam_Init();
        Cam_SetCameraResolution(0, 3264, 2448);
        Cam_SetCameraFormat(0, 0);
        IMAGEPARAM param {};
        bool captured = Cam_CameraCaptureStart(0, ignoreFrame) == CAM_OK;
        captured = captured && Cam_CameraCaptureFile(0, utf8.constData(), param) == CAM_OK;
        Cam_CameraCaptureStop();
        // The full load covers several failures at once: a missing or undecodable file gives a
        // null image of size 0 x 0, which fails the comparison just as a wrong resolution does.
        if (!captured || QImage(path).size() != QSize(3264, 2448)) {
            std::fprintf(stderr, "SDK capture unavailable; using a drawn page\n");
            QImage page(3264, 2448, QImage::Format_RGB32);
            page.fill(QColor(236, 232, 222));
            QPainter p(&page);
            p.setPen(QPen(QColor(40, 40, 48), 6));
            // Lines of varying length, the same on each run: y = 200 gives 7400 % 2500 = 2400, so
            // that line ends at x = 2700. The longest possible end, 2799, stays inside the page.
            for (int y = 200; y < 2300; y += 60)
                p.drawLine(300, y, 300 + (y * 37) % 2500, y);
            p.end();
            page.save(path, "JPEG", 92);
        }
        auto* item = new QStandardItem;
        item->setData(QVariant::fromValue(PicItemData { path, "image_001.jpg" }), Qt::UserRole + 1);
        model.appendRow(item);
        index = model.index(0, 0);
    }
};

// Built on the first call. main makes that call after the environment and the QApplication are
// ready and before the benchmarks, so neither the SDK start nor the capture falls into a
// measurement.
Capture& capture()
{
    static Capture c;
    return c;
}

// The entry sits at the origin and has the canvas's size, 164 x 164, so nothing of it is clipped.
// Both painting paths get this same option, hover state included.
QStyleOptionViewItem entryOption()
{
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 164, 164);
    option.state = QStyle::State_Enabled | QStyle::State_MouseOver;
    return option;
}

// One target shared by the paint benchmarks, so that after its first use no iteration pays for
// allocating it.
QImage& canvas()
{
    static QImage image(164, 164, QImage::Format_ARGB32_Premultiplied);
    return image;
}

// The file is opened and read inside the loop, because a first paint has to read it too. The
// decoder handle and the pixel buffer outlive the iterations, which leaves reading and decoding as
// the measured work.
void BM_FullSizeDecode(benchmark::State& state)
{
    const QString path = capture().path;
    tjhandle tj = tjInitDecompress();
    std::vector<unsigned char> rgb;
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        const auto* jpeg = reinterpret_cast<const unsigned char*>(bytes.constData());
        int w = 0, h = 0, sub = 0, cs = 0;
        tjDecompressHeader3(tj, jpeg, static_cast<unsigned long>(bytes.size()), &w, &h, &sub, &cs);
        // Allocates in the first iteration only, as the size stays the same: 3264 * 2448 * 3 =
        // 23,970,816 bytes.
        rgb.resize(size_t(w) * size_t(h) * 3);
        tjDecompress2(tj, jpeg, static_cast<unsigned long>(bytes.size()), rgb.data(), w, w * 3, h, TJPF_RGB, 0);
        benchmark::DoNotOptimize(rgb.data());
    }
    tjDestroy(tj);
}
BENCHMARK(BM_FullSizeDecode)->Unit(benchmark::kMillisecond);

// Unlike the turbojpeg yardstick, this one also allocates and frees a whole image in each
// iteration.
void BM_FullSizeDecodeQt(benchmark::State& state)
{
    const QString path = capture().path;
    for (auto _ : state) {
        QImage img(path);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_FullSizeDecodeQt)->Unit(benchmark::kMillisecond);

// The floor of a first paint: reading the file and the SDK's own scaled decode.
void BM_SdkScaledDecode(benchmark::State& state)
{
    const QString path = capture().path;
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        // Passed by address, so they are set anew in each round and nothing the call writes back
        // carries over into the next.
        int64_t w = 200, h = 200;
        unsigned char* pixels = nullptr;
        Cam_readBufFromJpegBuf(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), &w, &h,
                               &pixels);
        benchmark::DoNotOptimize(pixels);
        // The pixel buffer is the caller's to free. It starts as null, which free accepts, should
        // the call leave it unset.
        std::free(pixels);
    }
}
BENCHMARK(BM_SdkScaledDecode)->Unit(benchmark::kMillisecond);

// Emptying the cache within the loop makes each paint a first one; the cost of clearing is part of
// the measured time.
void BM_FirstPaint(benchmark::State& state)
{
    PicItemDelegate delegate;
    const QStyleOptionViewItem option = entryOption();
    for (auto _ : state) {
        ThumbnailCache::shared().clear();
        QPainter painter(&canvas());
        delegate.paint(&painter, option, capture().index);
    }
}
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond);

void BM_RepeatedPaint(benchmark::State& state)
{
    PicItemDelegate delegate;
    const QStyleOptionViewItem option = entryOption();
    // The check after the loop expects exactly one miss, so it depends on this clear to restart
    // the count as well as to drop entries left by earlier benchmarks.
    ThumbnailCache::shared().clear();
    {
        // This untimed paint fills the cache. The block ends its painter before the loop opens
        // another, since an image can have only one active painter at a time.
        QPainter painter(&canvas());
        delegate.paint(&painter, option, capture().index);
    }
    for (auto _ : state) {
        QPainter painter(&canvas());
        delegate.paint(&painter, option, capture().index);
    }
    // The one allowed miss is the warm-up paint. A second would mean that the loop had timed a
    // decode, and the figure would no longer describe a cached paint.
    if (ThumbnailCache::shared().misses() != 1)
        state.SkipWithError("the cache missed on a repeated paint");
}
// Reported in microseconds because it is so short; the table converts to milliseconds, so its
// ratio to the literal paint still holds.
BENCHMARK(BM_RepeatedPaint)->Unit(benchmark::kMicrosecond);

void BM_LiteralPaint(benchmark::State& state)
{
    const QStyleOptionViewItem option = entryOption();
    for (auto _ : state) {
        QPainter painter(&canvas());
        literalPaintEntry(&painter, option, capture().index);
    }
}
BENCHMARK(BM_LiteralPaint)->Unit(benchmark::kMillisecond);

} // namespace

// Only the child started by runInOwnFolder gets past the first check; the parent returns with the
// child's status.
int main(int argc, char** argv)
{
    int status = 0;
    if (bench::runInOwnFolder(argc, argv, &status))
        return status;
    // Has to be set before the QApplication is constructed, which picks its platform plugin then.
    // A value given by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to precede capture(), where the SDK is initialised.
    if (qEnvironmentVariableIsEmpty("LENSEL_CAMERAS"))
        qputenv("LENSEL_CAMERAS", "Bench:res=3264x2448");
    QApplication app(argc, argv);
    initUiResources();
    capture();
    std::printf("capture: %s, %lld bytes\n", qPrintable(capture().path),
                static_cast<long long>(QFile(capture().path).size()));
    // The last argument empties the cache after the runs while the QApplication still exists, so
    // cached thumbnails are not left to be released after it.
    return bench::runBenchmarks(
        argc, argv,
        { { "BM_FirstPaint", "BM_SdkScaledDecode", "first paint / its floor: read + the SDK's scaled decode" },
          { "BM_FirstPaint", "BM_FullSizeDecode", "first paint / full decode (target <= 1/3)" },
          { "BM_FirstPaint", "BM_FullSizeDecodeQt", "first paint / Qt's full decode (target <= 1/3)" },
          { "BM_SdkScaledDecode", "BM_FullSizeDecode", "the SDK's share of a first paint" },
          { "BM_RepeatedPaint", "BM_LiteralPaint", "repeated paint / plain every-time paint (target <= 1/50)" } },
        [] { ThumbnailCache::shared().clear(); });
}
