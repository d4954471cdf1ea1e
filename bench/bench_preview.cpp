// The live preview's two hot paths with an 8 MP camera (3264 x 2448):
//  - the frame callback against a plain memcpy of the same frame (what a copy of the
//    whole frame into the shared image would cost; the callback keeps only the pixels
//    the window shows), also with hands-free capture on (each frame then leaves a small
//    grey copy for the scene watcher);
//  - the window's paint into its 840 x 480 face at 0 and 90 degrees against its floor
//    (the panel and a picture already of the shown size drawn unscaled: the pixels that
//    show, written once) and against the plain steps (turn a copy of the whole frame,
//    make a pixmap, draw it scaled).
// Run: build/bench/bench_preview (the table is printed at the end)
#include "../tests/support/literalpreview.h"

#include "cammainwindow.h"
#include "handsfreecapture.h"
#include "lensel.h"
#include "windowbench.h"

#include <QApplication>
#include <QImage>
#include <QMutexLocker>
#include <QPainter>
#include <QTransform>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 3264;
constexpr int kHeight = 2448;

std::vector<unsigned char> cameraFrame()
{
    const QImage picture = gradientFrame(kWidth, kHeight);
    std::vector<unsigned char> bytes(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(bytes.data() + size_t(y) * kWidth * 3, picture.constScanLine(y), size_t(kWidth) * 3);
    return bytes;
}

const std::vector<unsigned char>& frameBytes()
{
    static const std::vector<unsigned char> bytes = cameraFrame();
    return bytes;
}

// The whole frame as an image: the plain steps and the floor start from it (the window
// keeps only the pixels it shows).
const QImage& wholeFrame()
{
    static const QImage frame(frameBytes().data(), kWidth, kHeight, kWidth * 3, QImage::Format_RGB888);
    return frame;
}

// One capture window on a virtual camera whose stream is stopped at once, so that
// only the benchmark's own frame is shown.
CamMainWindow& window()
{
    std::unique_ptr<CamMainWindow>& w = benchWindow();
    if (!w) {
        w = std::make_unique<CamMainWindow>(nullptr);
        Cam_CameraCaptureStop();
        w->show();
        QCoreApplication::processEvents();
        const auto& bytes = frameBytes();
        CamMainWindow::ReceiveImage(const_cast<unsigned char*>(bytes.data()), int(bytes.size()), kWidth, kHeight, 0);
        QCoreApplication::processEvents();
    }
    return *w;
}

// Marks the shared frame as new without copying it, as a camera frame would (its kept
// pixels, those of the window's view).
void touchFrame()
{
    QMutexLocker lock(&MutexCamDataBuffLock);
    if (g_Camimage)
        g_Camimage->bits();
}

void BM_ReceiveImage(benchmark::State& state)
{
    window(); // its paint sets the view the frames are kept for
    const auto& bytes = frameBytes();
    CamMainWindow::ReceiveImage(const_cast<unsigned char*>(bytes.data()), int(bytes.size()), kWidth, kHeight, 0);
    for (auto _ : state)
        CamMainWindow::ReceiveImage(const_cast<unsigned char*>(bytes.data()), int(bytes.size()), kWidth, kHeight, 0);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// Every timed frame makes its grey copy: between two frames the watcher is given the
// time to take the previous one (untimed), as it has at a camera's rate.
void BM_ReceiveImageHandsFree(benchmark::State& state)
{
    CamMainWindow& w = window();
    HandsFreeCapture* handsFree = w.handsFree();
    int analysed = 0;
    QObject::connect(handsFree, &HandsFreeCapture::frameAnalysed, [&analysed] { ++analysed; });
    handsFree->setOn(true);
    const auto& bytes = frameBytes();
    auto* data = const_cast<unsigned char*>(bytes.data());
    for (auto _ : state) {
        const int before = analysed;
        CamMainWindow::ReceiveImage(data, int(bytes.size()), kWidth, kHeight, 0);
        state.PauseTiming();
        while (analysed == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        state.ResumeTiming();
    }
    handsFree->setOn(false);
    QCoreApplication::processEvents();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_Memcpy(benchmark::State& state)
{
    const auto& bytes = frameBytes();
    std::vector<unsigned char> target(bytes.size(), 1);
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_PaintWindow(benchmark::State& state)
{
    CamMainWindow& w = window();
    w.nRotate = qreal(state.range(0));
    QImage target(w.size(), QImage::Format_ARGB32_Premultiplied);
    // A paint at this turn, then a frame kept for it, as the camera's next one would be.
    w.render(&target, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const auto& bytes = frameBytes();
    CamMainWindow::ReceiveImage(const_cast<unsigned char*>(bytes.data()), int(bytes.size()), kWidth, kHeight, 0);
    for (auto _ : state) {
        touchFrame(); // every paint shows a new frame
        w.render(&target, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    }
}

void BM_PaintPlainSteps(benchmark::State& state)
{
    CamMainWindow& w = window();
    const qreal rotate = qreal(state.range(0));
    const QColor background = w.palette().color(QPalette::Window);
    QImage target(w.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(background);
        QPainter p(&target);
        literalPreviewPaint(p, w.size(), &wholeFrame(), w.previewArea(), w.nVideoScaleSize, rotate);
    }
}

// The floor of a paint: the panel, then the frame already sampled to the shown
// rectangle's size and in the target's own format, drawn without scaling.
void BM_PaintFloor(benchmark::State& state)
{
    CamMainWindow& w = window();
    const qreal rotate = qreal(state.range(0));
    const QColor background = w.palette().color(QPalette::Window);
    QImage target(w.size(), QImage::Format_ARGB32_Premultiplied);
    QImage fitted;
    QRect shown;
    {
        shown = literalTargetRect(wholeFrame().size(), w.previewArea(), w.nVideoScaleSize, rotate)
                    .intersected(QRect(QPoint(), w.size()));
        QTransform turn;
        turn.rotate(rotate);
        fitted = wholeFrame()
                     .transformed(turn)
                     .scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    for (auto _ : state) {
        target.fill(background);
        QPainter p(&target);
        literalPreviewPaint(p, w.size(), nullptr, w.previewArea(), w.nVideoScaleSize, rotate);
        p.drawImage(shown.topLeft(), fitted);
    }
}

} // namespace

BENCHMARK(BM_ReceiveImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveImageHandsFree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintWindow)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPlainSteps)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFloor)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWindowBenchmarks(
        argc, argv, "Bench Camera:res=640x480",
        { { "BM_ReceiveImage", "BM_Memcpy", "frame into the shared image (the shown pixels) / memcpy of it" },
          { "BM_ReceiveImageHandsFree", "BM_Memcpy", "the same with hands-free capture on" },
          { "BM_PaintWindow/0", "BM_PaintFloor/0", "paint / its floor" },
          { "BM_PaintWindow/90", "BM_PaintFloor/90", "paint turned / its floor" },
          { "BM_PaintWindow/0", "BM_PaintPlainSteps/0", "paint / the plain steps" },
          { "BM_PaintWindow/90", "BM_PaintPlainSteps/90", "paint turned / the plain steps" } });
}
