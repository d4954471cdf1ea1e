// The capture window's thumbnail list with 300 captures: a move of one capture (the last
// to the top, as a drag does) and a delete of one (its file to the trash) each with the
// list's repaint that follows, beside the plain repaint of the same list unchanged, all
// in the same run. Target: a delete or a move repaints in <= 16 ms (one frame at 60 Hz).
//
// Run: build/bench/bench_series [--benchmark_repetitions=N] (the table is printed last)
#include "captureseries.h"
#include "windowbench.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kCaptures = 300;
int g_made = 0;

// A small page-like JPEG (its thumbnail decodes quickly: the list's paint is measured).
QString makeCapture()
{
    static const QByteArray bytes = [] {
        QImage page(640, 480, QImage::Format_RGB32);
        page.fill(QColor(230, 232, 235));
        QPainter painter(&page);
        for (int y = 40; y < 440; y += 14)
            painter.fillRect(40, y, 300 + (y * 37) % 260, 7, QColor(50, 50, 50));
        painter.end();
        const QString path = QStringLiteral("template.jpg");
        page.save(path, "JPG", 85);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    const QString path = QStringLiteral("captures/image_%1.jpg").arg(++g_made, 4, 10, QLatin1Char('0'));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

CamMainWindow& window()
{
    std::unique_ptr<CamMainWindow>& w = benchWindow();
    if (!w) {
        QDir().mkpath(QStringLiteral("captures"));
        w = std::make_unique<CamMainWindow>(nullptr);
        for (int i = 0; i < kCaptures; ++i) {
            const QString path = makeCapture();
            w->listViewImagePath.append(path);
            w->addItem(path);
        }
        w->resize(1280, 800);
        w->show();
        QCoreApplication::processEvents();
        w->imgListView->viewport()->repaint(); // the shown thumbnails decoded once
    }
    return *w;
}

double repaint(QListView* list)
{
    const auto start = std::chrono::steady_clock::now();
    list->viewport()->repaint();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlainRepaint(benchmark::State& state)
{
    CamMainWindow& w = window();
    if (!w.imgListView->isVisible() || !w.imgListView->indexAt(QPoint(20, 20)).isValid()) {
        state.SkipWithError("the list shows no thumbnails");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(repaint(w.imgListView));
}

void BM_MoveAndRepaint(benchmark::State& state)
{
    CamMainWindow& w = window();
    CaptureSeries* series = w.series();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        series->move(series->idAt(series->count() - 1), 0);
        w.imgListView->viewport()->repaint();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (series->count() != kCaptures)
        state.SkipWithError("the series lost captures");
}

void BM_DeleteAndRepaint(benchmark::State& state)
{
    CamMainWindow& w = window();
    CaptureSeries* series = w.series();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const CaptureSeries::Trashed result = series->trash({ series->idAt(0) });
        w.imgListView->viewport()->repaint();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (result.failed != 0) {
            state.SkipWithError("a capture could not be trashed");
            break;
        }
        // Back to 300, outside the timing: a capture at the end, as a scan adds it.
        const QString path = makeCapture();
        w.listViewImagePath.append(path);
        w.addItem(path);
    }
}

} // namespace

BENCHMARK(BM_PlainRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_MoveAndRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_DeleteAndRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);

int main(int argc, char** argv)
{
    return runWindowBenchmarks(
        argc, argv, "Bench Camera:res=640x480,fps=1",
        { { "BM_MoveAndRepaint", "BM_PlainRepaint", "a move and its repaint, 300 captures (target <= 16 ms)" },
          { "BM_DeleteAndRepaint", "BM_PlainRepaint", "a delete to the trash and its repaint (target <= 16 ms)" } });
}
