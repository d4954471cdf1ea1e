#include "cvworkers.h"

#include "camera/inlineloops.h"

#include <opencv2/core/parallel/parallel_backend.hpp>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include <algorithm>
#include <memory>
#include <pthread.h>
#include <sched.h>

namespace lensel {

namespace {

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return 1;
}

// Names each of TBB's worker threads as it joins the arena; the threads that call
// OpenCV (the GUI thread, the frame thread) keep their own names.
class WorkerNames : public tbb::task_scheduler_observer
{
public:
    explicit WorkerNames(tbb::task_arena& arena)
        : tbb::task_scheduler_observer(arena)
    {
        observe(true);
    }
    ~WorkerNames() override { observe(false); }

    void on_scheduler_entry(bool worker) override
    {
        if (worker)
            pthread_setname_np(pthread_self(), CvWorkers::threadName);
    }
};

// OpenCV's TBB loop (as its own backend does it) in an arena of our own.
class Backend : public cv::parallel::ParallelForAPI
{
public:
    Backend() { setNumThreads(std::min(usableCores(), CvWorkers::maxThreads)); }
    ~Backend() override { m_names.reset(); }

    void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override
    {
        // 0 (or 1) threads, or a thread that keeps its loops (InlineLoops): the calling
        // thread does it all.
        if (m_threads <= 1 || InlineLoops::here()) {
            body(0, tasks, data);
            return;
        }
        m_arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<int>(0, tasks),
                              [&](const tbb::blocked_range<int>& r) { body(r.begin(), r.end(), data); });
        });
    }

    int getThreadNum() const override { return std::max(0, tbb::this_task_arena::current_thread_index()); }
    int getNumThreads() const override { return std::max(1, m_threads); }

    int setNumThreads(int threads) override
    {
        const int old = m_threads;
        // OpenCV's meaning: below 0 the default, 0 none at all.
        m_threads = threads < 0 ? std::min(usableCores(), CvWorkers::maxThreads) : threads;
        m_names.reset();
        if (m_arena.is_active())
            m_arena.terminate();
        if (m_threads > 1) {
            m_arena.initialize(m_threads);
            m_names = std::make_unique<WorkerNames>(m_arena);
        }
        return old;
    }

    const char* getName() const override { return "lensel-tbb"; }

private:
    int m_threads = 0;
    tbb::task_arena m_arena { tbb::task_arena::automatic };
    std::unique_ptr<WorkerNames> m_names;
};

} // namespace

void CvWorkers::install()
{
    // The pool lives as long as the process: OpenCV lets go of its backend while static
    // objects are destroyed, when TBB's workers may still be leaving the arena, and
    // taking the names' observer off then leaves TBB's record of it behind. Held here,
    // the pool and that record stay reachable to the end.
    static const auto* const pool = new std::shared_ptr<Backend>(std::make_shared<Backend>());
    cv::parallel::setParallelForBackend(*pool, false);
}

} // namespace lensel
