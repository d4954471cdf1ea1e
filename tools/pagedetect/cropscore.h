#ifndef PAGEDETECT_CROPSCORE_H
#define PAGEDETECT_CROPSCORE_H

#include "pagedetector.h"
#include "pagequad.h"

#include <opencv2/core.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace pagedetect {

// One hand-checked picture of a scoring set.
struct Annotation
{
    std::string file; // relative to the set's picture folder
    std::optional<lensel::PageQuad> quad; // none: no page in the picture, the answer must be "no page"
    std::string kind; // of a book set: spread, single, cover or none; else empty
    std::optional<std::array<cv::Point2f, 2>> gutter; // a spread's fold, top and bottom
    std::vector<std::string> tags;
};

// Reads either form of set: {"images": [{"file", "quad": [8 numbers], "tags": "a,b"}, ...],
// "nopage": [{"file", "tags"}, ...]} or a book set, {"images": {FILE: {"kind", "outline":
// [[x, y] x 4], "gutter": [[x, y], [x, y]], "tags": [...]}, ...}}. False with a message on
// anything else.
bool readAnnotations(const std::string& path, std::vector<Annotation>& out, std::string& error);

// Jaccard index of two outlines rasterised in a frame of the given size and clipped to
// it; no outline stands for the whole frame (what the still keeps).
double jaccard(const std::optional<lensel::PageQuad>& found, const lensel::PageQuad& truth, cv::Size frame);

// How far a found gutter lies from the checked one: the larger distance of the checked
// ends from the found fold's line, in % of the spread's width.
double gutterDistance(const std::array<cv::Point2f, 2>& found, const std::array<cv::Point2f, 2>& truth,
                      const lensel::PageQuad& spread);

// What one picture scored.
struct Scored
{
    const Annotation* annotation = nullptr;
    std::optional<lensel::PageFinding> answer; // what the detector said, sure enough or not
    bool found = false; // the answer is a page (sure enough)
    double j = 0; // of a picture with a page
    double answerJ = 0; // what the answer would score if it were taken whatever its confidence
    double wholeFrame = 0; // what no page would have scored
    double areaShare = 1; // the found outline's area within the frame against the checked one's
    std::optional<double> gutter; // with book scoring: the found gutter's distance, % of the width
};

// The figures of a scoring run as text lines: every picture, then the mean, the share at
// 0.9 or more, the figures per tag, the even and the odd entries, the pictures that fall
// below the whole frame, the pictures with no page, the answers' confidence against their
// J, and with book the gutters.
std::string scoreReport(const std::vector<Scored>& scores, bool book);

} // namespace pagedetect

#endif // PAGEDETECT_CROPSCORE_H
