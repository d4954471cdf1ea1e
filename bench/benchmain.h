#ifndef BENCHMAIN_H
#define BENCHMAIN_H

#include <functional>
#include <string>
#include <vector>

namespace bench {

// Re-runs this benchmark program in a folder of its own and cleans up after it. The
// program is linked (or copied) into <tmp>/folium-bench-XXXXXX/bin, so that what the
// code under test keeps beside its binary (LastSetting.ini) stays there, and runs with
// HOME, the XDG folders, TMPDIR and the working folder in that folder too. Call it
// first in main: true in the parent, which has run the child to its end and removed the
// folder (*status is the child's exit status then); false in the child, which goes on.
bool runInOwnFolder(int argc, char** argv, int* status);

// One line of the closing table: the work, the reference it is measured against (a
// floor: what the work cannot be faster than, or the plain way of doing it), and how
// to read the ratio. A name is a benchmark's full name ("BM_PaintWindow/90"), a
// benchmark's counter in milliseconds ("BM_FrameDelivery/0:copy_ms"), or the larger
// of two ("max(A,B)": the floor of two steps that overlap in time).
struct Ratio
{
    std::string work;
    std::string reference;
    std::string note;
};

// Google Benchmark's Initialize, RunSpecifiedBenchmarks and Shutdown with the console
// report, then the table "work | reference | ratio" of the given pairs, from the median
// of repetitions when there are several. beforeShutdown runs after the last benchmark
// (a window benchmark frees its window there, while the application still exists).
int runBenchmarks(int argc, char** argv, const std::vector<Ratio>& ratios,
                  const std::function<void()>& beforeShutdown = {});

// main() of a benchmark that needs nothing set up first: runInOwnFolder, then
// runBenchmarks.
int benchmarkMain(int argc, char** argv, const std::vector<Ratio>& ratios);

} // namespace bench

#endif // BENCHMAIN_H
