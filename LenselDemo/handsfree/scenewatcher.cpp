#include "scenewatcher.h"

#include <chrono>

namespace {
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

SceneWatcher::SceneWatcher(StillSceneDetector::Tuning tuning)
    : m_detector(tuning)
{
}

void SceneWatcher::offer(const uint8_t* rgb, int width, int height)
{
    if (m_pending.exchange(true))
        return;
    SceneSample sample = SceneSample::fromRgb(rgb, width, height);
    const qint64 ms = steadyMs(); // when the frame came, not when it is looked at
    // Frame thread -> watcher thread: one queued call; none more until it has run (see
    // docs/threads.md).
    QMetaObject::invokeMethod(
        this,
        [this, sample = std::move(sample), ms] {
            m_pending = false;
            feed(sample, ms);
        },
        Qt::QueuedConnection);
}

void SceneWatcher::feed(const SceneSample& sample, qint64 ms)
{
    const StillSceneDetector::Step step = m_detector.feed(sample, ms);
    emit analysed(step.progress);
    if (step.fire)
        emit settled();
}

void SceneWatcher::reset()
{
    m_detector.reset();
}

void SceneWatcher::captured()
{
    m_detector.captured();
}

void SceneWatcher::declined()
{
    m_detector.declined();
}

void SceneWatcher::setPageExpected(bool expected)
{
    m_detector.setPageExpected(expected);
}
