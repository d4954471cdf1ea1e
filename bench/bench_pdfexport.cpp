// The PDF export against what it is measured by, in the same run:
//  - ten 3264 x 2448 camera stills into one PDF, against copying their bytes into one
//    file (target: at most 1.3 times as long), and against a plain libqpdf program that
//    writes nothing but the ten JPEG streams (qpdf copies each stream twice in memory;
//    the export makes up for it by setting the file's space aside and writing on a
//    thread of its own while it reads the next still);
//  - text recognition of a page, against Debian's tesseract program on the same picture
//    with the same languages, the two taken in turns (target: at most 1.15 times as
//    long), and a series of pages recognised side by side on every core the process
//    may use.
// Run: build/bench/bench_pdfexport (the ratios are printed at the end)
#include "canceltoken.h"
#include "jpegencoder.h"
#include "pdfexporter.h"
#include "scenerenderer.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

QTemporaryDir& work()
{
    static QTemporaryDir dir;
    return dir;
}

// Seconds per iteration of each benchmark, for the ratios at the end.
std::map<std::string, double>& seconds()
{
    static std::map<std::string, double> s;
    return s;
}

// The process's CPU time (all its threads), in seconds: steadier than the wall clock on
// a loaded machine.
double processCpu()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class Clock
{
public:
    void start()
    {
        m_start = std::chrono::steady_clock::now();
        m_cpuStart = processCpu();
    }
    // The seconds since start(); also kept for the mean.
    double stop()
    {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        m_total += s;
        m_cpu += processCpu() - m_cpuStart;
        ++m_count;
        return s;
    }
    // Wall time under name, CPU time under name + " cpu".
    void record(const std::string& name) const
    {
        seconds()[name] = m_count ? m_total / m_count : 0;
        seconds()[name + " cpu"] = m_count ? m_cpu / m_count : 0;
    }

private:
    std::chrono::steady_clock::time_point m_start;
    double m_cpuStart = 0;
    double m_total = 0;
    double m_cpu = 0;
    int m_count = 0;
};

// Ten stills as the camera library writes them: its scene, its JPEG encoder.
const QStringList& stills()
{
    static QStringList paths;
    if (paths.isEmpty()) {
        const auto scene = lensel::SceneRenderer::render({ 3264, 2448 });
        for (int i = 1; i <= 10; ++i) {
            cv::Mat rgb = scene->rgb.clone();
            lensel::SceneRenderer::drawMark(rgb, *scene, uint64_t(i));
            std::vector<unsigned char> jpeg;
            lensel::JpegEncoder::encode(rgb, jpeg);
            const QString path = work().filePath(QStringLiteral("image_%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(reinterpret_cast<const char*>(jpeg.data()), qint64(jpeg.size()));
            paths << path;
        }
    }
    return paths;
}

// Copying the stills' bytes into one file, the measure of the export.
qint64 copyIntoOneFile(const QStringList& paths, const QString& out)
{
    QFile file(out);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    qint64 bytes = 0;
    for (const QString& p : paths) {
        QFile in(p);
        in.open(QIODevice::ReadOnly);
        bytes += file.write(in.readAll());
    }
    return bytes;
}

// A plain libqpdf program writing nothing but the stills as DCTDecode streams (no
// probing, pages or text) into a file of its own. qpdf holds every stream in memory
// before writing it, twice over.
void qpdfStreamsOnly(const QStringList& paths, const QString& out)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle streams = QPDFObjectHandle::newArray();
    for (const QString& p : paths) {
        QPDFObjectHandle stream = pdf.newStream();
        stream.replaceStreamData(
            [p](Pipeline* pipe) {
                QFile in(p);
                in.open(QIODevice::ReadOnly);
                uchar* mapped = in.map(0, in.size());
                pipe->write(mapped, size_t(in.size()));
                in.unmap(mapped);
                pipe->finish();
            },
            QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
        stream.setFilterOnWrite(false);
        streams.appendItem(stream);
    }
    pdf.getRoot().replaceKey("/Streams", streams); // only what the root reaches is written
    QPDFWriter writer(pdf, QFile::encodeName(out).constData());
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
}

// The export of the ten stills, the copy of their bytes and the plain qpdf program,
// taken in turns in every iteration so that all see the same load on a shared machine.
// The iteration's time is the export's.
void BM_ExportStillsAgainstCopy(benchmark::State& state)
{
    pdfexport::ExportRequest request;
    request.pictures = stills();
    request.output = work().filePath("stills.pdf");
    const QString copy = work().filePath("copy.bin");
    const QString plainPdf = work().filePath("plain.pdf");
    // The same export as a plain PDF (no output intent, metadata or line ends before
    // endstream): what PDF/A costs.
    pdfexport::ExportRequest notArchival = request;
    notArchival.pdfa = false;
    notArchival.output = work().filePath("stills-plain.pdf");
    Clock exportClock, copyClock, plainClock, notArchivalClock;
    bool archivalFirst = false;
    for (auto _ : state) {
        // Each writes a new file, as an export into the capture folder does.
        QFile::remove(copy);
        QFile::remove(plainPdf);
        QFile::remove(request.output);
        QFile::remove(notArchival.output);
        auto plainExport = [&] {
            pdfexport::CancelToken cancel;
            notArchivalClock.start();
            pdfexport::PdfExporter::run(notArchival, {}, cancel);
            notArchivalClock.stop();
        };
        // The two exports take turns at coming first, so that neither has the other's
        // caches.
        archivalFirst = !archivalFirst;
        if (!archivalFirst)
            plainExport();
        copyClock.start();
        copyIntoOneFile(request.pictures, copy);
        copyClock.stop();
        plainClock.start();
        qpdfStreamsOnly(request.pictures, plainPdf);
        plainClock.stop();
        pdfexport::CancelToken cancel;
        exportClock.start();
        const auto result = pdfexport::PdfExporter::run(request, {}, cancel);
        state.SetIterationTime(exportClock.stop());
        if (archivalFirst)
            plainExport();
        if (result.status != pdfexport::ExportResult::Status::Written)
            state.SkipWithError("export failed");
    }
    exportClock.record("export");
    copyClock.record("copy");
    plainClock.record("plain-qpdf");
    notArchivalClock.record("export-not-pdfa");
    state.counters["copy_ms"] = seconds()["copy"] * 1e3;
    state.counters["plain_qpdf_ms"] = seconds()["plain-qpdf"] * 1e3;
    state.counters["pdf_MB"] = double(QFile(request.output).size()) / 1e6;
    state.counters["stills_MB"] = double(QFile(copy).size()) / 1e6;
}

// An A4 page at 300 dpi: a contract in Chinese with an English paragraph.
QString textPage()
{
    static QString path;
    if (path.isEmpty()) {
        QImage page(2480, 3508, QImage::Format_Grayscale8);
        page.fill(Qt::white);
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(11811);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(48);
        QPainter p(&page);
        p.setFont(font);
        p.setPen(Qt::black);
        const QStringList chinese { QStringLiteral("本协议自双方签字之日起生效，有效期三年。"),
                                    QStringLiteral("甲方应按时支付费用，乙方应提供服务。"),
                                    QStringLiteral("双方同意遵守本合同的全部条款。"),
                                    QStringLiteral("本合同一式两份，双方各执一份，具有同等法律效力。") };
        const QStringList english { QStringLiteral("Quarterly budget review for the archive, with the minutes"),
                                    QStringLiteral("of the meeting and a signed copy of the contract.") };
        int y = 300;
        for (int block = 0; block < 6; ++block) {
            for (const QString& line : chinese) {
                p.drawText(240, y, line);
                y += 80;
            }
            for (const QString& line : english) {
                p.drawText(240, y, line);
                y += 80;
            }
            y += 60;
        }
        p.end();
        path = work().filePath("page.png");
        page.save(path);
    }
    return path;
}

pdfexport::ExportRequest searchable(int pages)
{
    pdfexport::ExportRequest request;
    for (int i = 0; i < pages; ++i)
        request.pictures << textPage();
    request.output = work().filePath(QStringLiteral("searchable_%1.pdf").arg(pages));
    request.searchable = true;
    return request;
}

// One run of Debian's tesseract program on the page, as a user would run it to get a
// searchable PDF; false when it failed.
bool tesseractProgram(const QString& page, bool oneThread)
{
    static const QString program = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (oneThread)
        env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(program, { page, work().filePath("cli"), "-l", "chi_sim+eng", "pdf" });
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The export of one searchable page and the tesseract program (with its own threads,
// and limited to one), taken in turns in every iteration, so that all three see the
// same load on a shared machine. The iteration's time is the export's.
void BM_SearchablePageAgainstTesseract(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty()) {
        state.SkipWithError("tesseract-ocr is not installed");
        return;
    }
    const pdfexport::ExportRequest request = searchable(1);
    Clock ours, cli, cliOneThread;
    for (auto _ : state) {
        cli.start();
        const bool cliOk = tesseractProgram(request.pictures.first(), false);
        cli.stop();
        cliOneThread.start();
        const bool oneOk = tesseractProgram(request.pictures.first(), true);
        cliOneThread.stop();
        pdfexport::CancelToken cancel;
        ours.start();
        const auto result = pdfexport::PdfExporter::run(request, {}, cancel);
        state.SetIterationTime(ours.stop());
        if (!cliOk || !oneOk || !result.textLayer)
            state.SkipWithError("tesseract or the export failed");
    }
    ours.record("page");
    cli.record("cli");
    cliOneThread.record("cli-1");
    state.counters["tesseract_ms"] = seconds()["cli"] * 1e3;
    state.counters["tesseract_1thread_ms"] = seconds()["cli-1"] * 1e3;
}

// The export, timed each iteration and recorded under `name`.
void timeExports(benchmark::State& state, const pdfexport::ExportRequest& request, const std::string& name)
{
    Clock clock;
    for (auto _ : state) {
        pdfexport::CancelToken cancel;
        clock.start();
        const auto result = pdfexport::PdfExporter::run(request, {}, cancel);
        state.SetIterationTime(clock.stop());
        if (result.status != pdfexport::ExportResult::Status::Written || (request.searchable && !result.textLayer))
            state.SkipWithError("export failed, or without text");
    }
    clock.record(name);
}

void BM_SearchablePagesSideBySide(benchmark::State& state)
{
    const int pages = int(state.range(0));
    timeExports(state, searchable(pages), "pages-" + std::to_string(pages));
    state.counters["pages"] = pages;
    state.counters["cores"] = pdfexport::PdfExporter::usableCores();
}

} // namespace

BENCHMARK(BM_ExportStillsAgainstCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SearchablePageAgainstTesseract)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_SearchablePagesSideBySide)
    ->Arg(pdfexport::PdfExporter::usableCores())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto& s = seconds();
    if (s.count("copy") && s.count("export") && s["copy"] > 0)
        std::printf("export of ten stills / copying their bytes: %.2f (target at most 1.3); a plain qpdf program "
                    "writing only their streams: %.2f\n",
                    s["export"] / s["copy"], s["plain-qpdf"] / s["copy"]);
    if (s.count("copy") && s.count("export-not-pdfa") && s["copy"] > 0)
        std::printf("the same export as a plain PDF (not PDF/A) / copying their bytes: %.2f; CPU time of the "
                    "export %.2f ms, as a plain PDF %.2f ms\n",
                    s["export-not-pdfa"] / s["copy"], s["export cpu"] * 1e3, s["export-not-pdfa cpu"] * 1e3);
    if (s.count("page") && s.count("cli") && s.count("cli-1")) {
        const double fastest = std::min(s["cli"], s["cli-1"]);
        std::printf("searchable page / tesseract program: %.2f against its fastest (%.0f ms), %.2f against its "
                    "default (%.0f ms) (target at most 1.15)\n",
                    s["page"] / fastest, fastest * 1e3, s["page"] / s["cli"], s["cli"] * 1e3);
    }
    for (const auto& [name, value] : s) {
        if (name.rfind("pages-", 0) == 0 && s.count("page")) {
            const int pages = std::stoi(name.substr(6));
            std::printf("%d pages side by side: %.0f ms a page (one page alone: %.0f ms)\n", pages, value / pages * 1e3,
                        s["page"] * 1e3);
        }
    }
    return 0;
}
