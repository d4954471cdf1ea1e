#include "cropscore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace pagedetect {

namespace {

std::vector<std::string> splitTags(const std::string& text)
{
    std::vector<std::string> tags;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t comma = std::min(text.find(',', from), text.size());
        if (comma > from)
            tags.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    return tags;
}

// The pixels whose centres lie inside the outline (pixel (i, j) covers [i, i+1) x
// [j, j+1)), row by row: the crossings of the row's centre line with the sides.
cv::Mat mask(const lensel::PageQuad& quad, cv::Size frame)
{
    cv::Mat m(frame, CV_8U, cv::Scalar(0));
    std::vector<double> crossings;
    for (int y = 0; y < frame.height; ++y) {
        const double cy = y + 0.5;
        crossings.clear();
        for (size_t i = 0; i < 4; ++i) {
            const cv::Point2f& a = quad[i];
            const cv::Point2f& b = quad[(i + 1) % 4];
            if ((a.y <= cy) != (b.y <= cy))
                crossings.push_back(a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        auto* row = m.ptr<uchar>(y);
        for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
            // Centres x + 0.5 in [from, to).
            const int first = std::max(0, int(std::ceil(crossings[k] - 0.5)));
            const int last = std::min(frame.width, int(std::ceil(crossings[k + 1] - 0.5)));
            for (int x = first; x < last; ++x)
                row[x] = 255;
        }
    }
    return m;
}

struct Figures
{
    double sum = 0;
    int count = 0;
    int good = 0;
    void add(double j)
    {
        sum += j;
        ++count;
        good += j >= 0.9;
    }
    std::string line(const std::string& label) const
    {
        char text[160];
        std::snprintf(text, sizeof text, "%-6s mean J %.3f, J >= 0.9: %d of %d (%.0f%%)", label.c_str(),
                      count ? sum / count : 0.0, good, count, count ? 100.0 * good / count : 0.0);
        return text;
    }
};

} // namespace

bool readAnnotations(const std::string& path, std::vector<Annotation>& out, std::string& error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot open " + path;
        return false;
    }
    QJsonParseError parse {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.object().value("images").isArray()) {
        error = path + " is not an annotation file (an object with an \"images\" list)";
        return false;
    }
    for (const QJsonValue& v : doc.object().value("images").toArray()) {
        const QJsonObject o = v.toObject();
        const QJsonArray q = o.value("quad").toArray();
        const QString name = o.value("file").toString();
        if (name.isEmpty() || q.size() != 8) {
            error = path + ": an entry without a file name or without 8 corner numbers";
            return false;
        }
        // Names inside the picture folder only.
        if (name.startsWith('/') || name.split('/').contains("..")) {
            error = path + ": " + name.toStdString() + " is not a name inside the picture folder";
            return false;
        }
        Annotation a;
        a.file = name.toStdString();
        for (int i = 0; i < 4; ++i)
            a.quad[size_t(i)] = cv::Point2f(float(q[2 * i].toDouble()), float(q[2 * i + 1].toDouble()));
        a.tags = splitTags(o.value("tags").toString().toStdString());
        out.push_back(std::move(a));
    }
    return true;
}

double jaccard(const std::optional<lensel::PageQuad>& found, const lensel::PageQuad& truth, cv::Size frame)
{
    const lensel::PageQuad whole { cv::Point2f(0, 0), cv::Point2f(float(frame.width), 0),
                                   cv::Point2f(float(frame.width), float(frame.height)),
                                   cv::Point2f(0, float(frame.height)) };
    const cv::Mat a = mask(found ? *found : whole, frame);
    const cv::Mat b = mask(truth, frame);
    const double both = cv::countNonZero(a & b);
    const double either = cv::countNonZero(a | b);
    return either > 0 ? both / either : 0;
}

std::string scoreReport(const std::vector<Scored>& scores)
{
    std::string out;
    char text[256];
    Figures all, halves[2];
    std::map<std::string, Figures> byTag;
    const Scored* worst = nullptr;
    for (size_t i = 0; i < scores.size(); ++i) {
        const Scored& s = scores[i];
        const std::string tag = s.annotation->tags.empty() ? "-" : s.annotation->tags.front();
        std::snprintf(text, sizeof text, "%-28s J %.3f  whole frame %.3f  %s\n", s.annotation->file.c_str(), s.j,
                      s.wholeFrame, tag.c_str());
        out += text;
        all.add(s.j);
        halves[i % 2].add(s.j);
        byTag[tag].add(s.j);
        if (!worst || s.j - s.wholeFrame < worst->j - worst->wholeFrame)
            worst = &s;
    }
    out += all.line("all") + "\n";
    for (const auto& [tag, figures] : byTag)
        out += figures.line(tag) + "\n";
    out += halves[0].line("even") + "\n";
    out += halves[1].line("odd") + "\n";
    if (worst) {
        std::snprintf(text, sizeof text, "furthest below the whole frame: %s, J %.3f against %.3f (%+.3f)\n",
                      worst->annotation->file.c_str(), worst->j, worst->wholeFrame, worst->j - worst->wholeFrame);
        out += text;
    }
    return out;
}

} // namespace pagedetect
