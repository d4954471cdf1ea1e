#ifndef PAGEDETECT_CROPSCORE_H
#define PAGEDETECT_CROPSCORE_H

#include "pagequad.h"

#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <vector>

namespace pagedetect {

// One hand-checked picture of a scoring set.
struct Annotation
{
    std::string file; // relative to the set's picture folder
    lensel::PageQuad quad;
    std::vector<std::string> tags; // the first is flat or held
};

// Reads {"images": [{"file", "quad": [8 numbers], "tags": "a,b"}, ...]}; false with a
// message on anything else.
bool readAnnotations(const std::string& path, std::vector<Annotation>& out, std::string& error);

// Jaccard index of two outlines rasterised in a frame of the given size and clipped to
// it; no outline stands for the whole frame (what the still keeps).
double jaccard(const std::optional<lensel::PageQuad>& found, const lensel::PageQuad& truth, cv::Size frame);

// What one picture scored.
struct Scored
{
    const Annotation* annotation;
    double j;
    double wholeFrame; // what no page would have scored
};

// The figures of a scoring run as text lines: every picture, then the mean, the share at
// 0.9 or more, the figures per first tag, the even and the odd entries, and the picture
// that falls furthest below the whole frame.
std::string scoreReport(const std::vector<Scored>& scores);

} // namespace pagedetect

#endif // PAGEDETECT_CROPSCORE_H
