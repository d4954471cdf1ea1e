#ifndef STILLSCENEDETECTOR_H
#define STILLSCENEDETECTOR_H

#include "scenesample.h"

#include <cstdint>
#include <deque>
#include <optional>

// Decides, frame by frame, when a new page lies still under the camera: the picture
// has settled (no marked change for `holdMs`, the page outline steady too) and the
// settled scene is none of the scenes taken or passed over lately. One decision per
// scene: after it fires it waits for captured() or declined().
//
// The first frame it sees counts as taken, so switching it on captures nothing until
// something new is put down. Plain logic; one thread.
class StillSceneDetector
{
public:
    struct Tuning
    {
        int64_t holdMs = 1000; // how long a scene must hold still
        int pixelStep = 24; // grey levels by which a pixel must differ to count
        double motionShare = 0.01; // more changed pixels than this: still moving
        double newShare = 0.03; // more than this against every known scene: a new scene
        double outlineTolerance = 0.015; // outline crossings may wander this share of the frame
        size_t remembered = 8; // known scenes kept, newest first
    };

    struct Step
    {
        double progress = 0; // how far through the still second a new scene is, 0 to 1
        bool fire = false; // capture now
    };

    StillSceneDetector() = default;
    explicit StillSceneDetector(Tuning tuning)
        : m_tuning(tuning)
    {
    }

    // One analysed frame, taken at `ms` (a steady clock).
    Step feed(SceneSample sample, int64_t ms);
    // A capture was made (by firing or by hand): the scene it shows is known from now.
    void captured();
    // The fired capture was not made: fire again after another still period.
    void declined();
    // Auto-crop: the still is cropped to the page, so a scene without one is not taken.
    void setPageExpected(bool expected);
    // Forgets everything: the next scene that holds still counts as taken.
    void reset();

private:
    bool moved(const SceneSample& sample) const;
    bool known(const SceneSample& scene) const;
    void remember(SceneSample scene);

    Tuning m_tuning;
    std::optional<SceneSample> m_anchor; // first frame of the current still period
    int64_t m_stillSince = 0;
    int64_t m_lastMs = 0;
    bool m_seeded = false; // the first frame is known
    bool m_anchorKnown = false; // the still scene is one of m_known (or has no page when one is expected)
    bool m_pageExpected = false;
    std::optional<SceneSample> m_fired; // waiting for captured() or declined()
    std::deque<SceneSample> m_known;
};

#endif // STILLSCENEDETECTOR_H
