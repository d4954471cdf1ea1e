#include "cropscore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <opencv2/imgproc.hpp>

#include <algorithm>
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

cv::Mat mask(const lensel::PageQuad& quad, cv::Size frame)
{
    constexpr int shift = 4; // corners to 1/16 of a pixel
    cv::Mat m(frame, CV_8U, cv::Scalar(0));
    std::vector<cv::Point> pts;
    for (const cv::Point2f& p : quad)
        pts.emplace_back(int(std::lround(p.x * (1 << shift))), int(std::lround(p.y * (1 << shift))));
    cv::fillPoly(m, std::vector<std::vector<cv::Point>> { pts }, cv::Scalar(255), cv::LINE_8, shift);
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
