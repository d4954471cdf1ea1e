#include "detectionline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>

namespace pagedetect {

namespace {

// Corners to a tenth of a pixel, times and confidences to their own precision: the
// shortest form of the rounded number is what gets written.
double rounded(double v, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

QJsonArray points(const cv::Point2f* p, size_t n)
{
    QJsonArray out;
    for (size_t i = 0; i < n; ++i)
        out.append(QJsonArray { rounded(p[i].x, 1), rounded(p[i].y, 1) });
    return out;
}

} // namespace

std::string detectionLine(const std::string& file, const std::optional<lensel::PageFinding>& page, double ms, bool book)
{
    QJsonObject line;
    // Names that are not UTF-8 still come out as JSON text (their stray bytes as U+FFFD).
    line.insert("file", QString::fromUtf8(file.data(), int(file.size())));
    // An open book whose outline is too unsure to crop to still has its gutter told.
    const bool found = lensel::PageDetector::sureEnough(page);
    line.insert("found", found);
    if (found) {
        line.insert("quad", points(page->quad.data(), page->quad.size()));
        line.insert("confidence", rounded(page->confidence, 3));
    }
    if (book) {
        const bool spread = page && page->kind == lensel::PageKind::Spread;
        line.insert("kind", spread ? "spread" : (found ? "single" : "none"));
        if (spread)
            line.insert("gutter", points(page->gutter.data(), page->gutter.size()));
    }
    line.insert("ms", rounded(ms, 2));
    return QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace pagedetect
