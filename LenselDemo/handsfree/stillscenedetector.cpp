/*
 * Compares each frame with an anchor, the first frame of the current still period, and fires once
 * the anchor is unknown and has held for holdMs. Movement replaces the anchor and restarts the
 * clock; captured() and declined() end the wait after firing.
 */
#include "stillscenedetector.h"

#include <algorithm>

bool StillSceneDetector::moved(const SceneSample& sample) const
{
    // Comparing with the anchor, not the previous frame, lets slow drift add up until it counts as
    // movement.
    return !m_anchor || sample.changedShare(*m_anchor, m_tuning.pixelStep) > m_tuning.motionShare
        || !sample.outline.sameAs(m_anchor->outline, m_tuning.outlineTolerance);
}

bool StillSceneDetector::known(const SceneSample& scene) const
{
    if (m_pageExpected && !scene.outline.found)
        return true; // nothing to crop to: the empty desk, or a page the SDK cannot find
    return std::any_of(m_known.begin(), m_known.end(), [&](const SceneSample& k) {
        return scene.changedShare(k, m_tuning.pixelStep) <= m_tuning.newShare;
    });
}

void StillSceneDetector::remember(SceneSample scene)
{
    m_known.push_front(std::move(scene));
    if (m_known.size() > m_tuning.remembered)
        m_known.pop_back();
    // The scene just added may match the anchor, which must then stop counting towards a capture.
    if (m_anchor)
        m_anchorKnown = known(*m_anchor);
}

StillSceneDetector::Step StillSceneDetector::feed(SceneSample sample, int64_t ms)
{
    m_lastMs = ms;
    if (!m_seeded) {
        m_seeded = true;
        remember(sample);
    }
    if (moved(sample)) {
        // A pending m_fired survives movement, so captured() still remembers the scene that fired.
        m_anchor = std::move(sample);
        m_stillSince = ms;
        m_anchorKnown = known(*m_anchor);
        return {};
    }
    const int64_t still = ms - m_stillSince;
    if (m_fired)
        return { 1.0, false };
    if (m_anchorKnown)
        return {};
    // With holdMs at 1000, 250 ms of stillness reports 0.25.
    if (still < m_tuning.holdMs)
        return { double(still) / double(m_tuning.holdMs), false };
    m_fired = m_anchor;
    return { 1.0, true };
}

void StillSceneDetector::captured()
{
    if (m_fired) {
        remember(std::move(*m_fired));
        m_fired.reset();
    } else if (m_anchor) {
        // Copied, not moved: the anchor is still needed to judge the next frame.
        remember(*m_anchor);
    }
}

void StillSceneDetector::declined()
{
    m_fired.reset();
    // Counts from the latest frame, so a full holdMs must pass before firing again.
    m_stillSince = m_lastMs;
}

void StillSceneDetector::setPageExpected(bool expected)
{
    if (expected == m_pageExpected)
        return;
    m_pageExpected = expected;
    if (m_anchor)
        m_anchorKnown = known(*m_anchor);
}

void StillSceneDetector::reset()
{
    // The assignment below clears every member, so the flag is carried across it.
    const bool pageExpected = m_pageExpected;
    *this = StillSceneDetector(m_tuning);
    m_pageExpected = pageExpected;
}
