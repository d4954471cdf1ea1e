#ifndef PDFEXPORT_CANCELTOKEN_H
#define PDFEXPORT_CANCELTOKEN_H

#include <atomic>

namespace pdfexport {

// A request to stop, set by one thread (the GUI's cancel button, a signal handler) and
// polled by the export's threads between and within pages. The one atomic flag is the
// whole hand-over: nothing else travels with it (see docs/threads.md).
class CancelToken
{
public:
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_cancelled { false };
};

} // namespace pdfexport

#endif // PDFEXPORT_CANCELTOKEN_H
