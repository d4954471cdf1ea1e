#ifndef LENSEL_DOCUMENTENHANCER_H
#define LENSEL_DOCUMENTENHANCER_H

#include <opencv2/core.hpp>

namespace lensel {

// Document optimisation: evens out the lighting, turns the paper white and makes the
// text dark and sharp.
class DocumentEnhancer
{
public:
    // In place, on a CV_8UC3 picture.
    static void apply(cv::Mat& rgb);
};

} // namespace lensel

#endif // LENSEL_DOCUMENTENHANCER_H
