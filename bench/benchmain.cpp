/*
 * Runs a benchmark program inside a temporary folder of its own and afterwards prints measured
 * times against reference times. The program runs twice: the parent creates the folder, places the
 * executable there, forks, waits and removes the folder, while the child, recognised by an
 * environment variable, returns from the same call and goes on to the benchmarks. A reporter
 * gathers figures by name as it prints them, and the table looks up both sides of each ratio
 * there. Callers therefore make the folder call before other work and leave main when it returns
 * true.
 */
#include "benchmain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <map>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

// Only its presence is tested; the child finds the folder's path in it.
const char* const kFolderMark = "FOLIUM_BENCH_FOLDER";
// Read by the signal handler. The guard there matters, as kill with -1 would signal every process
// the user may signal.
pid_t g_child = -1;

void forward(int sig)
{
    if (g_child > 0)
        kill(g_child, sig);
}

// Works for files and emptied directories alike. A non-zero result ends the nftw walk, leaving the
// remaining entries in place.
int removeEntry(const char* path, const struct stat*, int, FTW*)
{
    return remove(path);
}

// The mode is set explicitly because a file created by a stream has no execute permission. An
// empty source counts as failure, since inserting no characters sets the stream's fail bit.
bool copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in && out && chmod(to.c_str(), 0755) == 0;
}

// readlink adds no terminator, so the string is cut to the returned length. Failure gives an empty
// string, which the caller checks.
std::string ownPath()
{
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return {};
    path.resize(size_t(n));
    return path;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Leaves out the suffixes Google Benchmark adds for minimum time or manual timing, so a ratio can
// name the plain function; arguments are kept, as in "BM_X/8".
std::string keyOf(const benchmark::BenchmarkReporter::Run& run)
{
    return run.run_name.args.empty() ? run.run_name.function_name
                                     : run.run_name.function_name + "/" + run.run_name.args;
}

// Keeps the console report and, per benchmark, its time per iteration in ms and its
// counters: from the median when repetitions are asked for, else from the one run.
class TableReporter : public benchmark::ConsoleReporter
{
public:
    struct Figures
    {
        double ms = 0;
        std::map<std::string, double> counters;
        bool median = false;
    };
    std::map<std::string, Figures> figures;

    // Colours only on a terminal, as Google Benchmark's own choice of reporter does.
    TableReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A failed run leaves no figure, so its name shows as "-" in the table.
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            Figures& f = figures[keyOf(run)];
            // Single runs overwrite one another until a median arrives; from then on only another
            // median may replace it.
            if (f.median && !median)
                continue;
            f.median = median;
            // The multiplier is units per second: 50 us becomes 50 / 1e6 * 1e3 = 0.05 ms, so
            // benchmarks reported in different units can be divided.
            f.ms = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            f.counters.clear();
            for (const auto& [name, counter] : run.counters)
                f.counters[name] = counter.value;
        }
    }

    // The figure a table name stands for, or a negative number when the run has none.
    // "max(A,B)" is the larger of two: the floor of two steps that overlap in time.
    double value(const std::string& name) const
    {
        // For "max(A,B)" the comma is at 5 and the size is 8, which yields "A" and "B". The split
        // is at the first comma, so the first name must not contain one. If either figure is
        // missing, so is the maximum.
        if (name.rfind("max(", 0) == 0 && name.back() == ')') {
            const size_t comma = name.find(',');
            const double a = value(name.substr(4, comma - 4));
            const double b = value(name.substr(comma + 1, name.size() - comma - 2));
            return a < 0 || b < 0 ? -1 : std::max(a, b);
        }
        // "BM_X:name" picks a counter, returned as stored and not in ms. Without a colon,
        // substr(0, npos) is the whole name and the time is returned.
        const size_t colon = name.find(':');
        const auto it = figures.find(name.substr(0, colon));
        if (it == figures.end())
            return -1;
        if (colon == std::string::npos)
            return it->second.ms;
        const auto c = it->second.counters.find(name.substr(colon + 1));
        return c == it->second.counters.end() ? -1 : c->second;
    }
};

// Counts the CPUs this process may run on, which can be fewer than those online when its affinity
// is restricted; 0 if the query fails.
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

void printTable(const TableReporter& reporter, const std::vector<Ratio>& ratios)
{
    if (ratios.empty())
        return;
    double load[3] = { 0, 0, 0 };
    getloadavg(load, 3);
    std::printf("\nwork / reference (ms per iteration; cores usable %d of %ld, load %.2f %.2f %.2f)\n", usableCores(),
                sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
    std::printf("%-40s %10s  %-40s %10s %8s  %s\n", "work", "ms", "reference", "ms", "ratio", "");
    for (const Ratio& r : ratios) {
        const double work = reporter.value(r.work);
        const double reference = reporter.value(r.reference);
        if (work < 0 || reference < 0) {
            std::printf("%-40s %10s  %-40s %10s %8s  %s\n", r.work.c_str(), work < 0 ? "-" : "", r.reference.c_str(),
                        reference < 0 ? "-" : "", "-", "(not run)");
            continue;
        }
        // A reference of zero prints a ratio of 0 instead of dividing by it.
        std::printf("%-40s %10.3f  %-40s %10.3f %8.3f  %s\n", r.work.c_str(), work, r.reference.c_str(), reference,
                    reference > 0 ? work / reference : 0.0, r.note.c_str());
    }
    std::fflush(stdout);
}

} // namespace

// True means the caller must return *status; false means this is the child, and *status is
// untouched.
bool runInOwnFolder(int argc, char** argv, int* status)
{
    (void)argc;
    if (std::getenv(kFolderMark))
        return false; // the child: already in its folder
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the X characters in place, so the string then holds the real path.
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/folium-bench-XXXXXX";
    const std::string self = ownPath();
    if (self.empty() || !mkdtemp(folder.data())) {
        std::perror("bench: no folder of its own");
        *status = 1;
        return true;
    }
    const std::string bin = folder + "/bin";
    const std::string program = bin + self.substr(self.rfind('/'));
    for (const char* sub : { "/bin", "/home", "/tmp" })
        mkdir((folder + sub).c_str(), 0755);
    // Private to the user, as the XDG rules demand of a runtime directory.
    mkdir((folder + "/run").c_str(), 0700);
    // A hard link is instant but cannot cross file systems; then the binary is copied.
    if (link(self.c_str(), program.c_str()) != 0 && !copyFile(self, program)) {
        std::perror("bench: cannot place the program in its folder");
        *status = 1;
    } else {
        // Written out before the fork so that pending output comes ahead of the child's and is not
        // held in two processes.
        std::fflush(nullptr);
        g_child = fork();
        if (g_child == 0) {
            // The libraries it finds beside its binary ($ORIGIN) are those beside the original.
            const std::string origin = folderOf(self);
            std::string libs = origin + ":" + origin + "/../bin";
            // An empty entry in the library path would mean the current directory, so an empty old
            // value is not appended.
            if (const char* old = std::getenv("LD_LIBRARY_PATH"); old && *old)
                libs += std::string(":") + old;
            setenv("LD_LIBRARY_PATH", libs.c_str(), 1);
            setenv(kFolderMark, folder.c_str(), 1);
            setenv("HOME", (folder + "/home").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (folder + "/home/.config").c_str(), 1);
            setenv("XDG_DATA_HOME", (folder + "/home/.local/share").c_str(), 1);
            setenv("XDG_CACHE_HOME", (folder + "/home/.cache").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
            // Temporary files made by the child land inside the folder and are removed with it.
            setenv("TMPDIR", (folder + "/tmp").c_str(), 1);
            if (chdir(folder.c_str()) == 0)
                execv(program.c_str(), argv);
            std::perror("bench: cannot start the program in its folder");
            // Reached only when chdir or execv failed. _exit skips the exit handlers and
            // destructors inherited from the parent.
            _exit(127);
        }
        if (g_child < 0) {
            std::perror("bench: fork");
            *status = 1;
        } else {
            // Ctrl+C reaches the child too (one process group); this one waits to clean up.
            std::signal(SIGINT, SIG_IGN);
            // Both signal settings come after the fork, because an ignored signal stays ignored
            // across exec and the child would no longer react to Ctrl+C.
            std::signal(SIGTERM, forward);
            int wstatus = 0;
            // A handled signal can interrupt the wait; it is resumed, so the folder is not removed
            // under a running child.
            while (waitpid(g_child, &wstatus, 0) < 0 && errno == EINTR) { }
            // Follows the shell's convention: a child ended by signal 11 gives status 139.
            if (WIFSIGNALED(wstatus)) {
                std::fprintf(stderr, "bench: the benchmark ended on signal %d (%s)\n", WTERMSIG(wstatus),
                             strsignal(WTERMSIG(wstatus)));
                *status = 128 + WTERMSIG(wstatus);
            } else {
                *status = WEXITSTATUS(wstatus);
            }
        }
    }
    // Depth first, since a directory can be removed only once empty; links are not followed, so
    // only the link goes and not its target.
    nftw(folder.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return true;
}

int runBenchmarks(int argc, char** argv, const std::vector<Ratio>& ratios, const std::function<void()>& beforeShutdown)
{
    // Removes the flags it knows from argv, so whatever is left counts as unrecognized and ends
    // the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Called after the last benchmark, while the objects the caller's main created still exist.
    if (beforeShutdown)
        beforeShutdown();
    printTable(reporter, ratios);
    benchmark::Shutdown();
    return 0;
}

// For programs without setup of their own; one that needs setup in the child calls the two steps
// itself and does it in between.
int benchmarkMain(int argc, char** argv, const std::vector<Ratio>& ratios)
{
    int status = 0;
    if (runInOwnFolder(argc, argv, &status))
        return status;
    return runBenchmarks(argc, argv, ratios);
}

} // namespace bench
