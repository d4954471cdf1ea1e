// One scan of an 8 MP (3264 x 2448) JPEG with auto-crop on and a quarter turn, from the
// click on the scan button to the thumbnail drawn in the list, against a plain OpenCV
// JPEG encode of the same picture.
// Run: build/bench/bench_scan
#include "cammainwindow.h"
#include "ccfgcontrol.h"
#include "lensel.h"
#include "windowbench.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

QTemporaryDir& scans()
{
    static QTemporaryDir dir;
    return dir;
}

// The capture window on an 8 MP virtual camera, capturing JPEG into a temporary folder.
CamMainWindow& window()
{
    static std::unique_ptr<CamMainWindow> w;
    if (!w) {
        QSettings ini(CCfgControl::settingsPath(), QSettings::IniFormat);
        ini.beginGroup("Settings");
        const QStringList keys { "FilePath",  "DevName",     "XResolution", "YResolution", "bIsWater", "WaterContent",
                                 "WaterFont", "WaterColorR", "WaterColorG", "WaterColorB", "bTextEn",  "FileFormat" };
        const QStringList values { scans().path(), "0", "3264", "2448", "0", "", "20", "0", "0", "0", "0", "0" };
        for (int i = 0; i < keys.size(); ++i)
            ini.setValue(keys[i], values[i]);
        ini.endGroup();
        ini.sync();
        w = std::make_unique<CamMainWindow>(nullptr);
        w->show();
        QCoreApplication::processEvents();
    }
    return *w;
}

// The still the camera gives, uncropped and unturned, as OpenCV reads it back.
cv::Mat plainPicture()
{
    CamMainWindow& w = window();
    const QString path = scans().filePath("plain.jpg");
    IMAGEPARAM param;
    std::memset(static_cast<void*>(&param), 0, sizeof param);
    param.nFont = 20;
    char empty[] = "";
    param.szWaterContent = empty;
    Cam_SetCameraResolution(w.m_nCurDev, w.m_nMaxWidth, w.m_nMaxHeight);
    Cam_CameraCaptureFile(0, path.toUtf8().constData(), param);
    cv::Mat picture = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
    QFile::remove(path);
    return picture;
}

void BM_ScanToThumbnail(benchmark::State& state)
{
    CamMainWindow& w = window();
    if (w.nRotate == 0.0)
        w.rotateRightBtn->click(); // a quarter turn
    for (auto _ : state) {
        w.scanBtn->click();
        // The new thumbnail, drawn now rather than at the next event loop pass.
        w.imgListView->viewport()->repaint();
    }
    state.counters["files"] = QDir(scans().path()).entryList({ "image_*.jpg" }, QDir::Files).size();
    state.counters["auto-crop"] = w.m_nCropIndex % 2;
    state.counters["rotate"] = w.nRotate;
}

void BM_OpenCvJpegEncode(benchmark::State& state)
{
    static const cv::Mat picture = plainPicture();
    if (picture.empty()) {
        state.SkipWithError("no picture from the camera");
        return;
    }
    std::vector<uchar> jpeg;
    for (auto _ : state) {
        cv::imencode(".jpg", picture, jpeg);
        benchmark::DoNotOptimize(jpeg.data());
    }
    state.counters["width"] = picture.cols;
    state.counters["height"] = picture.rows;
}

} // namespace

BENCHMARK(BM_OpenCvJpegEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanToThumbnail)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    const int rc = runWindowBenchmarks(argc, argv, "Bench Camera:res=3264x2448");
    QFile::remove(CCfgControl::settingsPath());
    return rc;
}
