// Grey and black-and-white pages and turned pages, against what they are measured by:
//  - a 300 dpi A4 text page as a camera still (JPEG): its black-and-white conversion and
//    Group 4 code on one core (target: at most 60 ms), beside libtiff writing the same
//    bitmap as a Group 4 TIFF in the same run; the decoding to grey apart;
//  - the same page in the PDF: black and white (target: at most 60 KB), grey (at most
//    150 KB), and the colour still as it is;
//  - text recognition on the black-and-white page against the colour one (target: at
//    least 98% of the colour page's words), and on the page turned a quarter, a half and
//    three quarters against the upright one (the searchable export turns them back;
//    target: at least 98%);
//  - with FOLIUM_EVAL set to a folder of photographs with their page corners
//    (../shared/eval/autocrop), the same word count on each photographed page cut out
//    and straightened, colour against black and white, for the even and odd entries.
// Run: build/bench/bench_pdfcolour (the figures are printed at the end)
#include "bilevel.h"
#include "canceltoken.h"
#include "imageprobe.h"
#include "pagepicture.h"
#include "pdfexporter.h"
#include "recognizer.h"
#include "tiffcodec.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTransform>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

QTemporaryDir& work()
{
    static QTemporaryDir dir;
    return dir;
}

std::map<std::string, double>& figures()
{
    static std::map<std::string, double> f;
    return f;
}

// An A4 page at 300 dpi as the camera gives it: warm paper, light falling off to one
// corner, fine grain, a little blur; Chinese and English text at 10.5 pt and 8 pt.
QImage cameraPage()
{
    QImage page(2480, 3508, QImage::Format_RGB888);
    page.fill(Qt::white);
    QPainter p(&page);
    p.setPen(QColor(25, 25, 30));
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    const QStringList lines { QStringLiteral("本协议自双方签字之日起生效，有效期三年，期满后双方可协商续签。"),
                              QStringLiteral("Quarterly budget review for the archive, with the minutes of the"),
                              QStringLiteral("meeting held on the fifth of March and a signed copy of the contract."),
                              QStringLiteral("甲方应按时支付费用，乙方应按约定提供服务并保守甲方的商业秘密。"),
                              QStringLiteral("Records older than ten years are moved to the county archive, where") };
    int y = 260;
    for (int i = 0; y < 3300; ++i) {
        const bool small = i % 9 == 8;
        font.setPixelSize(small ? 33 : 44);
        p.setFont(font);
        p.drawText(230, y, lines[i % lines.size()]);
        y += small ? 50 : 66;
    }
    p.end();
    quint32 grain = 7;
    for (int yy = 0; yy < page.height(); ++yy) {
        uchar* row = page.scanLine(yy);
        for (int x = 0; x < page.width(); ++x) {
            grain = grain * 1664525u + 1013904223u;
            const double light = 1.0 - 0.22 * (double(x) / page.width() + double(yy) / page.height()) / 2;
            const int noise = int(grain >> 29) - 3;
            const int r = int(row[3 * x] * 0.95 * light) + noise;
            row[3 * x] = uchar(std::clamp(r, 0, 255));
            row[3 * x + 1] = uchar(std::clamp(r - 6, 0, 255));
            row[3 * x + 2] = uchar(std::clamp(r - 16, 0, 255));
        }
    }
    cv::Mat m(page.height(), page.width(), CV_8UC3, page.bits(), size_t(page.bytesPerLine()));
    cv::GaussianBlur(m, m, cv::Size(3, 3), 0.8);
    return page;
}

QString pagePath()
{
    static QString path;
    if (path.isEmpty()) {
        path = work().filePath("page.jpg");
        QImage page = cameraPage();
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(11811);
        page.save(path, "JPEG", 92); // the stills' quality
        // FOLIUM_BENCH_KEEP: a folder that keeps a copy of the page, to look at.
        if (!qEnvironmentVariableIsEmpty("FOLIUM_BENCH_KEEP"))
            QFile::copy(path, qEnvironmentVariable("FOLIUM_BENCH_KEEP") + "/page.jpg");
    }
    return path;
}

imaging::GreyImage greyPage()
{
    QString error;
    const QString path = pagePath();
    return pdfexport::PagePicture::decodeGrey(path, pdfexport::ImageProbe::probeFile(path), 1, &error);
}

void BM_BlackWhitePage(benchmark::State& state)
{
    const imaging::GreyImage grey = greyPage();
    double convert = 0, reference = 0, decode = 0;
    size_t g4 = 0;
    int n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        QString error;
        const auto decoded
            = pdfexport::PagePicture::decodeGrey(pagePath(), pdfexport::ImageProbe::probeFile(pagePath()), 1, &error);
        auto t1 = std::chrono::steady_clock::now();
        const imaging::Bitmap bits = imaging::Bilevel::threshold(grey, 300);
        std::vector<uint8_t> code;
        imaging::TiffCodec::group4(bits, code);
        auto t2 = std::chrono::steady_clock::now();
        std::vector<uint8_t> tiff;
        imaging::TiffCodec::encodeBitmap(bits, 300, tiff);
        auto t3 = std::chrono::steady_clock::now();
        // The least a black-and-white page of this text codes to: one global threshold.
        imaging::Bitmap plain(grey.width, grey.height);
        for (int y = 0; y < grey.height; ++y)
            for (int x = 0; x < grey.width; ++x)
                if (grey.row(y)[x] < 128)
                    plain.row(y)[x >> 3] = uint8_t(plain.row(y)[x >> 3] | (0x80 >> (x & 7)));
        std::vector<uint8_t> plainCode;
        imaging::TiffCodec::group4(plain, plainCode);
        figures()["plain g4 KB"] = plainCode.size() / 1024.0;
        decode += std::chrono::duration<double>(t1 - t0).count();
        convert += std::chrono::duration<double>(t2 - t1).count();
        reference += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
        g4 = code.size();
        ++n;
        benchmark::DoNotOptimize(decoded.pixels.data());
    }
    figures()["bw ms"] = 1e3 * convert / n;
    figures()["libtiff ms"] = 1e3 * reference / n;
    figures()["decode ms"] = 1e3 * decode / n;
    figures()["g4 KB"] = g4 / 1024.0;
}

// The page's picture in the PDF, in KB.
double pictureKB(imaging::ColourMode mode)
{
    pdfexport::ExportRequest request;
    request.pictures = QStringList { pagePath() };
    request.output = work().filePath(QStringLiteral("mode%1.pdf").arg(int(mode)));
    request.colour = mode;
    pdfexport::CancelToken cancel;
    pdfexport::PdfExporter::run(request, {}, cancel);
    QProcess list;
    list.start("pdfimages", { "-list", request.output });
    list.waitForFinished(-1);
    const QStringList row
        = QString::fromUtf8(list.readAllStandardOutput()).split('\n').value(2).simplified().split(' ');
    // pdfimages gives the size as 71.7K or 1.2M.
    QString size = row.value(14);
    const double scale = size.endsWith('M') ? 1024 : size.endsWith('K') ? 1 : 1.0 / 1024;
    size.chop(1);
    figures()[std::string("pdf KB mode ") + char('0' + int(mode))] = QFileInfo(request.output).size() / 1024.0;
    return size.toDouble() * scale;
}

QImage fromBitmap(const imaging::Bitmap& bits)
{
    QImage image(bits.width, bits.height, QImage::Format_Grayscale8);
    for (int y = 0; y < bits.height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < bits.width; ++x)
            row[x] = bits.ink(x, y) ? 0 : 255;
    }
    return image;
}

// The words recognised, as a multiset.
std::map<QString, int> words(pdfexport::Recognizer& engine, const QImage& picture, double dpi)
{
    pdfexport::CancelToken cancel;
    std::map<QString, int> found;
    for (const pdfexport::Word& w : engine.recognize(picture, dpi, cancel).words)
        ++found[w.text];
    return found;
}

// Of the words found in `reference`, how many `other` finds too.
std::pair<int, int> common(const std::map<QString, int>& reference, const std::map<QString, int>& other)
{
    int total = 0, both = 0;
    for (const auto& [word, count] : reference) {
        total += count;
        const auto it = other.find(word);
        both += std::min(count, it == other.end() ? 0 : it->second);
    }
    return { both, total };
}

void BM_SizesAndWords(benchmark::State& state)
{
    for (auto _ : state) {
        figures()["bw KB"] = pictureKB(imaging::ColourMode::BlackWhite);
        figures()["grey KB"] = pictureKB(imaging::ColourMode::Grey);
        figures()["colour KB"] = pictureKB(imaging::ColourMode::Colour);
        pdfexport::Recognizer engine;
        engine.start({ "chi_sim", "eng" }, true);
        const QImage colour(pagePath());
        const auto colourWords = words(engine, colour, 300);
        const auto bwWords = words(engine, fromBitmap(imaging::Bilevel::threshold(greyPage(), 300)), 300);
        const auto [both, total] = common(colourWords, bwWords);
        figures()["bw words"] = both;
        figures()["colour words"] = total;

        // Turned pages through the searchable export, against the upright one.
        auto exportedWords = [&](int turns) {
            const QString turned = work().filePath(QStringLiteral("turned%1.jpg").arg(turns));
            colour.transformed(QTransform().rotate(90 * turns)).save(turned, "JPEG", 92);
            pdfexport::ExportRequest request;
            request.pictures = QStringList { turned };
            request.output = work().filePath(QStringLiteral("turned%1.pdf").arg(turns));
            request.searchable = true;
            pdfexport::CancelToken cancel;
            pdfexport::PdfExporter::run(request, {}, cancel);
            QProcess text;
            text.start("pdftotext", { request.output, "-" });
            text.waitForFinished(-1);
            std::map<QString, int> found;
            for (const QString& w :
                 QString::fromUtf8(text.readAllStandardOutput()).split(QRegExp("\\s+"), Qt::SkipEmptyParts))
                ++found[w];
            return found;
        };
        const auto upright = exportedWords(0);
        for (int turns = 1; turns < 4; ++turns) {
            const auto [b, t] = common(upright, exportedWords(turns));
            figures()["turned " + std::to_string(turns)] = t ? double(b) / t : 0;
        }
    }
}

// The photographs' pages, cut out along their corners and straightened; colour against
// black and white, English.
void BM_PhotographedPages(benchmark::State& state)
{
    const QString root = qEnvironmentVariable("FOLIUM_EVAL");
    QFile annotations(root + "/annotations.json");
    if (root.isEmpty() || !annotations.open(QIODevice::ReadOnly)) {
        state.SkipWithError("FOLIUM_EVAL is not a folder of photographs with annotations.json");
        return;
    }
    const QJsonArray images = QJsonDocument::fromJson(annotations.readAll()).object()["images"].toArray();
    for (auto _ : state) {
        pdfexport::Recognizer engine;
        engine.start({ "eng" }, true);
        int both[2] = { 0, 0 }, total[2] = { 0, 0 };
        for (int i = 0; i < images.size(); ++i) {
            const QJsonObject entry = images[i].toObject();
            const QJsonArray q = entry["quad"].toArray();
            const cv::Mat photo = cv::imread((root + "/images/" + entry["file"].toString()).toStdString());
            if (photo.empty() || q.size() != 8)
                continue;
            cv::Point2f src[4], dst[4];
            for (int c = 0; c < 4; ++c)
                src[c] = cv::Point2f(float(q[2 * c].toDouble()), float(q[2 * c + 1].toDouble()));
            const float w = float(std::max(cv::norm(src[1] - src[0]), cv::norm(src[2] - src[3])));
            const float h = float(std::max(cv::norm(src[3] - src[0]), cv::norm(src[2] - src[1])));
            dst[0] = { 0, 0 };
            dst[1] = { w, 0 };
            dst[2] = { w, h };
            dst[3] = { 0, h };
            cv::Mat page, rgb;
            cv::warpPerspective(photo, page, cv::getPerspectiveTransform(src, dst), cv::Size(int(w), int(h)));
            cv::cvtColor(page, rgb, cv::COLOR_BGR2RGB);
            const QImage colour(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888);
            // A page's long side is some 28 cm: the photograph's resolution on the page.
            const double dpi = std::max(w, h) / (28 / 2.54);
            const QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
            imaging::GreyImage g(grey.width(), grey.height());
            for (int y = 0; y < grey.height(); ++y)
                std::copy_n(grey.constScanLine(y), grey.width(), g.row(y));
            const auto [b, t] = common(words(engine, colour.copy(), dpi),
                                       words(engine, fromBitmap(imaging::Bilevel::threshold(g, dpi)), dpi));
            both[i % 2] += b;
            total[i % 2] += t;
        }
        for (int half = 0; half < 2; ++half) {
            figures()[std::string("eval both ") + char('0' + half)] = both[half];
            figures()[std::string("eval total ") + char('0' + half)] = total[half];
        }
    }
}

} // namespace

BENCHMARK(BM_BlackWhitePage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SizesAndWords)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PhotographedPages)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& f = figures();
    if (f.count("bw ms"))
        std::printf("black and white, A4 300 dpi, one core: %.1f ms to convert and code in Group 4 (target at most 60; "
                    "libtiff writing the same bitmap as a TIFF: %.1f ms; the JPEG decoded to grey first: %.1f ms)\n",
                    f["bw ms"], f["libtiff ms"], f["decode ms"]);
    if (f.count("g4 KB"))
        std::printf("its Group 4 code: %.1f KB; one global threshold of the same page codes to %.1f KB\n", f["g4 KB"],
                    f["plain g4 KB"]);
    if (f.count("bw KB"))
        std::printf("the page's picture in the PDF: black and white %.1f KB (target at most 60), grey %.1f KB (at most "
                    "150), colour as it is %.1f KB; whole PDF/A files %.1f, %.1f, %.1f KB\n",
                    f["bw KB"], f["grey KB"], f["colour KB"], f["pdf KB mode 2"], f["pdf KB mode 1"],
                    f["pdf KB mode 0"]);
    if (f.count("colour words") && f["colour words"] > 0)
        std::printf("words found on the black-and-white page: %.0f of the colour page's %.0f (%.1f%%; target at least "
                    "98%%)\n",
                    f["bw words"], f["colour words"], 100 * f["bw words"] / f["colour words"]);
    for (int t = 1; t < 4; ++t) {
        const std::string key = "turned " + std::to_string(t);
        if (f.count(key))
            std::printf("page turned %d degrees: %.1f%% of the upright page's words (target at least 98%%)\n", 90 * t,
                        100 * f[key]);
    }
    for (int half = 0; half < 2; ++half) {
        const std::string t = std::string("eval total ") + char('0' + half);
        if (f.count(t) && f[t] > 0)
            std::printf("photographed pages, %s entries: black and white finds %.0f of the colour pages' %.0f words "
                        "(%.1f%%)\n",
                        half ? "odd" : "even", f[std::string("eval both ") + char('0' + half)], f[t],
                        100 * f[std::string("eval both ") + char('0' + half)] / f[t]);
    }
    return 0;
}
