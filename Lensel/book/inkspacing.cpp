#include "inkspacing.h"

#include "smoothcurve.h"

#include <algorithm>
#include <cmath>

namespace lensel {

InkSpacing::Spread InkSpacing::even(const cv::Mat& ink, const std::vector<std::vector<cv::Point2f>>& lines)
{
    Spread spread;
    if (ink.empty() || lines.size() < 4)
        return spread;
    const double binWidth = double(ink.cols) / bins;
    // Per bin, the strokes per pixel of every line that crosses most of it.
    std::vector<std::vector<double>> perBin(bins);
    for (const auto& line : lines) {
        std::vector<int> strokes(bins, 0), columns(bins, 0);
        bool wasInk = true;
        for (const cv::Point2f& p : line) {
            const int x = int(std::lround(p.x));
            const int y = int(std::lround(p.y));
            if (x < 0 || x >= ink.cols || y < 1 || y + 1 >= ink.rows)
                continue;
            const int b = std::min(bins - 1, int(x / binWidth));
            // A stroke begins where ink starts on the line's middle row.
            const bool isInk = ink.at<uchar>(y, x) != 0;
            if (isInk && !wasInk)
                ++strokes[size_t(b)];
            wasInk = isInk;
            ++columns[size_t(b)];
        }
        for (int b = 0; b < bins; ++b)
            if (columns[size_t(b)] >= 0.6 * binWidth && strokes[size_t(b)] > 0)
                perBin[size_t(b)].push_back(strokes[size_t(b)] / double(columns[size_t(b)]));
    }
    std::vector<cv::Point2d> density; // (s, log strokes per pixel)
    size_t total = 0;
    for (int b = 0; b < bins; ++b) {
        auto& v = perBin[size_t(b)];
        total += v.size();
        if (v.size() < 3)
            continue;
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        density.emplace_back((b + 0.5) / bins, std::log(v[v.size() / 2]));
    }
    // Print over most of the width, and enough of it.
    if (density.size() < size_t(bins / 2) || total < 6 * size_t(bins))
        return spread;
    const auto curve = SmoothCurve::fit(density, 0, 1, 6, 0.05, 3.0);
    if (!curve)
        return spread;
    std::vector<double> logs;
    for (const cv::Point2d& d : density)
        logs.push_back((*curve)(d.x));
    std::sort(logs.begin(), logs.end());
    // Print set about evenly already: left as it is (words and their gaps make
    // some unevenness of their own).
    if (logs.back() - logs.front() < std::log(minSqueeze))
        return spread;
    const double median = logs[logs.size() / 2];
    const double limit = std::log(std::sqrt(maxRatio));
    // Cumulative strokes across the page: flat position of each seen s.
    constexpr int steps = 512;
    std::vector<double> cumulative(steps + 1, 0.0);
    double mean = 0;
    for (int i = 0; i < steps; ++i) {
        const double s = (i + 0.5) / steps;
        const double rho = std::exp(std::clamp((*curve)(s)-median, -limit, limit));
        cumulative[size_t(i + 1)] = cumulative[size_t(i)] + rho;
        mean += rho / steps;
    }
    for (double& c : cumulative)
        c /= cumulative.back();
    spread.across.resize(samples);
    size_t i = 0;
    for (int k = 0; k < samples; ++k) {
        const double sigma = double(k) / (samples - 1);
        while (i + 1 < cumulative.size() - 1 && cumulative[i + 1] < sigma)
            ++i;
        const double span = cumulative[i + 1] - cumulative[i];
        const double f = span > 0 ? (sigma - cumulative[i]) / span : 0;
        spread.across[size_t(k)] = std::clamp((double(i) + f) / steps, 0.0, 1.0);
    }
    // The least squeezed part of the page is seen at about its own size.
    const double least = std::exp(std::clamp(logs[logs.size() / 5] - median, -limit, limit));
    spread.widthFactor = std::clamp(mean / least, 1.0, 2.0);
    return spread;
}

} // namespace lensel
