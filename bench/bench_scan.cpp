// One scan of an 8 MP (3264 x 2448) JPEG with auto-crop on and a quarter turn, from the
// click on the scan button to the thumbnail drawn in the list, against its floor: a
// plain TurboJPEG encode of the scan's own pixels at the same quality, written to a file,
// and a plain 1/8 decode of those bytes for the thumbnail. The virtual camera runs at
// 120 fps, so that the scan's wait for a frame newer than the click is at most one
// interval (counter frame_ms) instead of a 15 fps camera's 67 ms.
// Run: build/bench/bench_scan (the table is printed at the end)
#include "ccfgcontrol.h"
#include "jpegencoder.h"
#include "lensel.h"
#include "windowbench.h"

#include <QApplication>
#include <QDir>
#include <QSettings>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kFps = 120;

// The benchmark runs in a folder of its own (bench::runInOwnFolder): scans go there.
QString scans()
{
    return QDir::current().filePath("scans");
}

// The capture window on an 8 MP virtual camera, capturing JPEG into the scan folder.
CamMainWindow& window()
{
    std::unique_ptr<CamMainWindow>& w = benchWindow();
    if (!w) {
        QDir().mkpath(scans());
        QSettings ini(CCfgControl::settingsPath(), QSettings::IniFormat);
        ini.beginGroup("Settings");
        const QStringList keys { "FilePath",  "DevName",     "XResolution", "YResolution", "bIsWater", "WaterContent",
                                 "WaterFont", "WaterColorR", "WaterColorG", "WaterColorB", "bTextEn",  "FileFormat" };
        const QStringList values { scans(), "0", "3264", "2448", "0", "", "20", "0", "0", "0", "0", "0" };
        for (int i = 0; i < keys.size(); ++i)
            ini.setValue(keys[i], values[i]);
        ini.endGroup();
        ini.sync();
        w = std::make_unique<CamMainWindow>(nullptr);
        w->show();
        QCoreApplication::processEvents();
        if (w->nRotate == 0.0)
            w->rotateRightBtn->click(); // a quarter turn
    }
    return *w;
}

QStringList scanFiles()
{
    return QDir(scans()).entryList({ "image_*.jpg" }, QDir::Files, QDir::Name);
}

void BM_ScanToThumbnail(benchmark::State& state)
{
    CamMainWindow& w = window();
    const int before = scanFiles().size();
    for (auto _ : state) {
        w.scanBtn->click();
        // The new thumbnail, drawn now rather than at the next event loop pass.
        w.imgListView->viewport()->repaint();
    }
    state.counters["files"] = scanFiles().size() - before;
    state.counters["auto-crop"] = w.m_nCropIndex % 2;
    state.counters["rotate"] = w.nRotate;
    state.counters["frame_ms"] = 1000.0 / kFps;
}

// The pixels of a scan (made here if none was), as TurboJPEG decodes them.
std::vector<unsigned char> scanPixels(int& width, int& height)
{
    if (scanFiles().isEmpty())
        window().scanBtn->click();
    std::vector<unsigned char> rgb;
    const QStringList files = scanFiles();
    if (files.isEmpty())
        return rgb;
    QFile file(QDir(scans()).filePath(files.first()));
    file.open(QIODevice::ReadOnly);
    const QByteArray jpeg = file.readAll();
    tjhandle tj = tjInitDecompress();
    int sub = 0, space = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.constData());
    if (tjDecompressHeader3(tj, bytes, static_cast<unsigned long>(jpeg.size()), &width, &height, &sub, &space) == 0) {
        rgb.resize(size_t(width) * size_t(height) * 3);
        if (tjDecompress2(tj, bytes, static_cast<unsigned long>(jpeg.size()), rgb.data(), width, 0, height, TJPF_RGB, 0)
            != 0)
            rgb.clear();
    }
    tjDestroy(tj);
    return rgb;
}

void BM_PlainEncodeAndThumbnailDecode(benchmark::State& state)
{
    int width = 0, height = 0;
    const std::vector<unsigned char> rgb = scanPixels(width, height);
    if (rgb.empty()) {
        state.SkipWithError("no scan to take the pixels from");
        return;
    }
    tjhandle encoder = tjInitCompress();
    tjhandle decoder = tjInitDecompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int tw = (width + 7) / 8, th = (height + 7) / 8;
    std::vector<unsigned char> thumbnail(size_t(tw) * size_t(th) * 3);
    for (auto _ : state) {
        tjCompress2(encoder, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                    lensel::JpegEncoder::quality, 0);
        FILE* f = std::fopen("plain.jpg", "wb");
        if (!f || std::fwrite(jpeg, 1, size, f) != size)
            state.SkipWithError("write failed");
        if (f)
            std::fclose(f);
        tjDecompress2(decoder, jpeg, size, thumbnail.data(), tw, 0, th, TJPF_RGB, 0);
        benchmark::DoNotOptimize(thumbnail.data());
    }
    tjFree(jpeg);
    tjDestroy(encoder);
    tjDestroy(decoder);
    state.counters["width"] = width;
    state.counters["height"] = height;
}

} // namespace

BENCHMARK(BM_ScanToThumbnail)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PlainEncodeAndThumbnailDecode)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWindowBenchmarks(argc, argv, "Bench Camera:res=3264x2448,fps=120",
                               { { "BM_ScanToThumbnail", "BM_PlainEncodeAndThumbnailDecode",
                                   "scan to thumbnail / plain encode + 1/8 decode of its pixels" } });
}
