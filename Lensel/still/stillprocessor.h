#ifndef LENSEL_STILLPROCESSOR_H
#define LENSEL_STILLPROCESSOR_H

#include "book/bookstill.h"
#include "datatype.h"
#include "pagebitmap.h"
#include "pagedetector.h"

#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <vector>

namespace lensel {

// What a still asks for, taken from the caller's IMAGEPARAM.
struct StillOptions
{
    bool crop = false; // to the detected page, with perspective correction
    bool book = false; // a book's pages, each flat (nCropType 2)
    bool removeFingers = false; // in book mode: fingers over the margins filled with paper
    int quarterTurns = 0; // clockwise on screen, 0..3
    bool enhance = false; // document optimisation
    bool watermark = false;
    std::string text; // UTF-8
    cv::Scalar color; // R, G, B
    int fontPixels = 20;
    imaging::ColourMode colour = imaging::ColourMode::Colour; // nColorType 0, 1, 2
};

// Turns the camera's picture into the still: crop, turn, optimisation, watermark, colour
// mode, in that order (a grey or black-and-white still comes back as one channel).
class StillProcessor
{
public:
    // False when the record asks for something impossible (a turn that is not a
    // multiple of 90 within -270..630, a colour type other than 0, 1, 2).
    static bool optionsFrom(const IMAGEPARAM& param, StillOptions& options);
    static cv::Mat process(const cv::Mat& rgb, const StillOptions& options);
    // The still's pictures in order: one; in book mode an open book's left and right page.
    static std::vector<cv::Mat> pages(const cv::Mat& rgb, const StillOptions& options);
    // What the page detector finds in an upright picture, for book mode.
    static BookLayout bookLayout(const cv::Mat& rgb);
    // Cropped to the page (when given) and turned, in one resampling.
    static cv::Mat cropAndTurn(const cv::Mat& rgb, const std::optional<PageQuad>& page, int quarterTurns);
};

} // namespace lensel

#endif // LENSEL_STILLPROCESSOR_H
