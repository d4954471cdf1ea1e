/*
 * Hands samples and capture outcomes to the still-scene detector and turns each step it returns
 * into signals: analysed for every sample, then settled if the step fires.
 */
#include "scenewatcher.h"

SceneWatcher::SceneWatcher(StillSceneDetector::Tuning tuning)
    : m_detector(tuning)
{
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
