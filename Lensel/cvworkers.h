#ifndef LENSEL_CVWORKERS_H
#define LENSEL_CVWORKERS_H

namespace lensel {

// OpenCV's parallel loops on a pool whose threads are named ("cv-worker") and bounded.
// A still's resampling, enhancement and encoding gain 2.5-3x from the pool; past eight
// threads nothing more was measured, so more cores bring no more threads.
class CvWorkers
{
public:
    // Replaces OpenCV's own loop backend; to be called before any other thread runs
    // OpenCV (the library does it as it loads).
    static void install();

    static constexpr int maxThreads = 8;
    static constexpr const char* threadName = "cv-worker";
};

} // namespace lensel

#endif // LENSEL_CVWORKERS_H
