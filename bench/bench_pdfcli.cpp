// folium-pdf as a whole process against cat of the same files, run side by side in
// turns: 100 and 300 camera stills (3264 x 2448, as the camera library writes them) into
// one PDF, against `cat` writing their bytes into one file (target: at most 1.5 times as
// long), with each run's peak resident memory (flat in the page count) and page faults.
// Run: build/bench/bench_pdfcli (the table is printed at the end)
#include "jpegencoder.h"
#include "scenerenderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

QTemporaryDir& work()
{
    static QTemporaryDir dir;
    return dir;
}

struct Measured
{
    double seconds = 0;
    double peakMB = 0;
    double faults = 0;
    int runs = 0;
};

std::map<std::string, Measured>& table()
{
    static std::map<std::string, Measured> t;
    return t;
}

// Writes `count` camera stills into `dir`: ten different ones, repeated (each a file of
// its own). Run in a process of its own (this program with --make-stills), so that a
// spawned program's peak memory, which counts this process's as it was before the
// program started, does not count the pictures.
int makeStills(const QString& dir, int count)
{
    std::vector<std::vector<unsigned char>> kinds;
    const auto scene = lensel::SceneRenderer::render({ 3264, 2448 });
    for (int i = 1; i <= 10; ++i) {
        cv::Mat rgb = scene->rgb.clone();
        lensel::SceneRenderer::drawMark(rgb, *scene, uint64_t(i));
        kinds.emplace_back();
        lensel::JpegEncoder::encode(rgb, kinds.back());
    }
    for (int i = 1; i <= count; ++i) {
        QFile file(QDir(dir).filePath(QStringLiteral("image_%1.jpg").arg(i, 3, 10, QLatin1Char('0'))));
        const auto& bytes = kinds[size_t(i % 10)];
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
            return 1;
    }
    return 0;
}

// VmHWM of a running process, in kB; 0 once it has ended.
long highWaterKB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Runs the program to its end (standard output into `out` when given): wall time, peak
// resident memory and minor page faults of the child alone.
bool runProgram(const std::vector<std::string>& args, const QString& out, Measured& m)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray target = QFile::encodeName(out);
    if (!out.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 1, target.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    // The peak of the program's own memory, read while it runs (the kernel's figure for
    // the whole child would count this process's memory from before the exec).
    int status = 0;
    rusage usage {};
    long peakKB = 0;
    for (;;) {
        peakKB = std::max(peakKB, highWaterKB(pid));
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done < 0)
            return false;
        usleep(200);
    }
    m.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakMB += peakKB / 1024.0;
    m.faults += double(usage.ru_minflt);
    ++m.runs;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string foliumPdf()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath("../bin/folium-pdf").toStdString();
}

void BM_FoliumPdfAgainstCat(benchmark::State& state)
{
    const int pages = int(state.range(0));
    Measured setup;
    if (!runProgram({ QCoreApplication::applicationFilePath().toStdString(), "--make-stills",
                      work().path().toStdString(), std::to_string(pages) },
                    {}, setup)) {
        state.SkipWithError("the stills could not be made");
        return;
    }
    QStringList paths;
    for (int i = 1; i <= pages; ++i)
        paths << work().filePath(QStringLiteral("image_%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
    const QString pdf = work().filePath("out.pdf");
    const QString copy = work().filePath("out.bin");
    std::vector<std::string> program { foliumPdf(), "-o", pdf.toStdString() };
    std::vector<std::string> cat { "cat" };
    for (const QString& p : paths) {
        program.push_back(p.toStdString());
        cat.push_back(p.toStdString());
    }
    Measured ours, reference, floor;
    for (auto _ : state) {
        // What a spawned program that does nothing shows: the floor of the figures.
        runProgram({ "true" }, {}, floor);
        // Each writes a new file, as an export does.
        QFile::remove(pdf);
        QFile::remove(copy);
        if (!runProgram(cat, copy, reference)) {
            state.SkipWithError("cat failed");
            return;
        }
        const double before = ours.seconds;
        if (!runProgram(program, {}, ours)) {
            state.SkipWithError("folium-pdf failed");
            return;
        }
        state.SetIterationTime(ours.seconds - before);
    }
    const std::string n = std::to_string(pages);
    table()["folium-pdf " + n] = ours;
    table()["cat " + n] = reference;
    table()["true"] = floor;
}

} // namespace

BENCHMARK(BM_FoliumPdfAgainstCat)->Arg(100)->Arg(300)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--make-stills")
        return makeStills(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-16s %10s %10s %12s\n", "run", "ms", "peak MB", "page faults");
    for (const auto& [name, m] : table()) {
        if (m.runs)
            std::printf("%-16s %10.0f %10.1f %12.0f\n", name.c_str(), 1e3 * m.seconds / m.runs, m.peakMB / m.runs,
                        m.faults / m.runs);
    }
    for (const char* n : { "100", "300" }) {
        const auto ours = table().find(std::string("folium-pdf ") + n);
        const auto cat = table().find(std::string("cat ") + n);
        if (ours != table().end() && cat != table().end() && cat->second.seconds > 0)
            std::printf("folium-pdf / cat, %s pages: %.2f (target at most 1.5)\n", n,
                        ours->second.seconds / cat->second.seconds);
    }
    return 0;
}
