#ifndef SCENEWATCHER_H
#define SCENEWATCHER_H

#include "scenesample.h"
#include "stillscenedetector.h"

#include <QObject>

#include <atomic>

// The still-scene detector on a thread of its own: frames come in and decisions go out
// as queued calls, so neither the frame thread nor the GUI thread does the analysis.
// Every slot runs on the watcher's thread; it holds no lock.
class SceneWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SceneWatcher(StillSceneDetector::Tuning tuning = {});

    // Frame thread: a small copy of the frame for the watcher's thread, unless the
    // previous one is still on its way (then this frame is skipped).
    void offer(const uint8_t* rgb, int width, int height);
    // Watcher thread.
    void feed(const SceneSample& sample, qint64 ms);

public slots:
    void reset();
    void captured();
    void declined();
    void setPageExpected(bool expected);

signals:
    // After every frame: how far a new scene is through its still second (0 when none).
    void analysed(double progress);
    // A new scene has held still: capture it, then answer with captured() or declined().
    void settled();

private:
    StillSceneDetector m_detector;
    std::atomic<bool> m_pending { false }; // a frame is on its way; part of the queued call
};

#endif // SCENEWATCHER_H
