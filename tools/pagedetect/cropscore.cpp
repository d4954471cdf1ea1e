/*
 * Reads annotation files of checked page corners and turns the scores of the program's answers
 * into a text report. readAnnotations yields one entry per picture, and an entry without corners
 * means a picture without a page. jaccard and gutterDistance measure one answer against its entry.
 * scoreReport then takes the collected results, writes a row for each picture and adds totals,
 * which keep pictures with and without a page apart. The order of the results matters there,
 * because it decides the even and odd halves.
 */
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

// Takes tags as a list or as one comma-separated string: "flat, hand" gives flat and hand. A
// missing value gives no tags.
std::vector<std::string> splitTags(const QJsonValue& value)
{
    std::vector<std::string> tags;
    if (value.isArray()) {
        for (const QJsonValue& t : value.toArray())
            if (!t.toString().isEmpty())
                tags.push_back(t.toString().toStdString());
        return tags;
    }
    for (const QString& t : value.toString().split(',', Qt::SkipEmptyParts))
        tags.push_back(t.trimmed().toStdString());
    return tags;
}

// Corners from [x, y, x, y, ...] or [[x, y], [x, y], ...]; false unless there are n.
template<size_t N> bool readPoints(const QJsonValue& value, std::array<cv::Point2f, N>& out)
{
    // A value that is not an array becomes an empty one and fails the size checks. For four
    // corners, 8 entries mean flat numbers and 4 mean pairs. A failure may leave some points
    // already written, so the caller must drop them.
    const QJsonArray a = value.toArray();
    if (size_t(a.size()) == 2 * N) {
        for (size_t i = 0; i < N; ++i) {
            if (!a[int(2 * i)].isDouble() || !a[int(2 * i + 1)].isDouble())
                return false;
            out[i] = cv::Point2f(float(a[int(2 * i)].toDouble()), float(a[int(2 * i + 1)].toDouble()));
        }
        return true;
    }
    if (size_t(a.size()) != N)
        return false;
    for (size_t i = 0; i < N; ++i) {
        const QJsonArray p = a[int(i)].toArray();
        if (p.size() != 2 || !p[0].isDouble() || !p[1].isDouble())
            return false;
        out[i] = cv::Point2f(float(p[0].toDouble()), float(p[1].toDouble()));
    }
    return true;
}

// Accepts relative names, subfolders included. It compares whole path parts, so "a/../b.png" is
// refused while "a..b.png" is not.
bool insideFolder(const QString& name)
{
    return !name.isEmpty() && !name.startsWith('/') && !name.split('/').contains("..");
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
            // An end exactly on the centre line counts as above it, so a corner shared by two
            // sides is not counted twice. Level sides never pass the test, which also keeps b.y -
            // a.y from being 0 in the division.
            if ((a.y <= cy) != (b.y <= cy))
                crossings.push_back(a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        auto* row = m.ptr<uchar>(y);
        // The sorted crossings pair up as entry and exit, so the pixels between each pair are
        // inside.
        for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
            // Centres x + 0.5 in [from, to).
            const int first = std::max(0, int(std::ceil(crossings[k] - 0.5)));
            // Crossings at 2.0 and 5.0 give ceil(1.5) = 2 and ceil(4.5) = 5, so pixels 2, 3 and 4
            // are set. The limits keep an outline that leaves the picture within the row.
            const int last = std::min(frame.width, int(std::ceil(crossings[k + 1] - 0.5)));
            for (int x = first; x < last; ++x)
                row[x] = 255;
        }
    }
    return m;
}

// Running totals of J for one group of pictures; an answer is good from 0.9 up.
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
        // snprintf cuts a long label short instead of overrunning the buffer. An empty group
        // prints zeros, as the count is checked before dividing.
        char text[160];
        std::snprintf(text, sizeof text, "%-6s mean J %.3f, J >= 0.9: %d of %d (%.0f%%)", label.c_str(),
                      count ? sum / count : 0.0, good, count, count ? 100.0 * good / count : 0.0);
        return text;
    }
};

// Right answers of the no-page pictures.
struct Right
{
    int right = 0, count = 0;
    std::string line(const std::string& label) const
    {
        char text[96];
        std::snprintf(text, sizeof text, "%-6s no page: %d of %d right", label.c_str(), right, count);
        return text;
    }
};

// Totals for the spreads of one group, in percent of the spread's width. The mean is taken over
// the gutters found, so a missed gutter lowers the found count but not the mean.
struct Gutters
{
    int spreads = 0, found = 0, within2 = 0;
    double sum = 0, worst = 0;
    std::string line(const std::string& label) const
    {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%-6s gutter found on %d of %d spreads, within 2%% of the width: %d, mean %.2f%%, worst %.2f%%",
                      label.c_str(), found, spreads, within2, found ? sum / found : 0.0, worst);
        return text;
    }
};

const char* kindName(const Scored& s)
{
    if (!s.found)
        return s.gutter ? "spread" : "none"; // an open book's gutter, told without a crop
    // Reads the answer without checking it, so whoever fills in a result must set answer whenever
    // found is true.
    return s.answer->kind == lensel::PageKind::Spread ? "spread" : "single";
}

std::string tagText(const std::vector<std::string>& tags)
{
    std::string out;
    for (const std::string& t : tags)
        out += (out.empty() ? "" : ",") + t;
    return out.empty() ? "-" : out;
}

} // namespace

// Appends to out without clearing it. On failure error names the file and the cause, and entries
// read before the bad one stay in out.
bool readAnnotations(const std::string& path, std::vector<Annotation>& out, std::string& error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot open " + path;
        return false;
    }
    QJsonParseError parse {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    const QJsonValue images = doc.object().value("images");
    const QJsonValue nopage = doc.object().value("nopage");
    // The "nopage" list may be missing, but any other type is refused so that a mistyped list is
    // not silently skipped.
    if (parse.error != QJsonParseError::NoError || !(images.isArray() || images.isObject())
        || !(nopage.isUndefined() || nopage.isArray())) {
        error = path + " is not an annotation file (an object with an \"images\" list or object)";
        return false;
    }
    // Checks the name before the rest of an entry is read, and sets the error itself, so callers
    // only have to return.
    auto named = [&](const QString& name) {
        if (insideFolder(name))
            return true;
        error = path + ": "
            + (name.isEmpty() ? std::string("an entry without a file name")
                              : name.toStdString() + " is not a name inside the picture folder");
        return false;
    };
    if (images.isArray()) {
        for (const QJsonValue& v : images.toArray()) {
            const QJsonObject o = v.toObject();
            const QString name = o.value("file").toString();
            if (!named(name))
                return false;
            Annotation a;
            a.file = name.toStdString();
            lensel::PageQuad q;
            if (!readPoints(o.value("quad"), q)) {
                error = path + ": " + a.file + " has no 8 corner numbers (a picture without a page goes in \"nopage\")";
                return false;
            }
            a.quad = q;
            a.tags = splitTags(o.value("tags"));
            out.push_back(std::move(a));
        }
    } else {
        const QJsonObject set = images.toObject();
        // QJsonObject iterates in key order, so these entries come sorted by name and not in the
        // order of the file.
        for (auto it = set.begin(); it != set.end(); ++it) {
            const QJsonObject o = it.value().toObject();
            if (!named(it.key()))
                return false;
            Annotation a;
            a.file = it.key().toStdString();
            a.kind = o.value("kind").toString().toStdString();
            a.tags = splitTags(o.value("tags"));
            // Any kind but "none" needs an outline, a missing or unknown kind included.
            if (a.kind != "none") {
                lensel::PageQuad q;
                if (!readPoints(o.value("outline"), q)) {
                    error = path + ": " + a.file + " has no outline of four corners";
                    return false;
                }
                a.quad = q;
            }
            std::array<cv::Point2f, 2> g;
            if (a.kind == "spread") {
                if (!readPoints(o.value("gutter"), g)) {
                    error = path + ": the spread " + a.file + " has no gutter of two points";
                    return false;
                }
                a.gutter = g;
            }
            out.push_back(std::move(a));
        }
    }
    // An undefined "nopage" converts to an empty array, so the loop does nothing. These entries
    // never get a quad, which is what marks them as having no page.
    for (const QJsonValue& v : nopage.toArray()) {
        const QJsonObject o = v.toObject();
        const QString name = o.value("file").toString();
        if (!named(name))
            return false;
        Annotation a;
        a.file = name.toStdString();
        a.tags = splitTags(o.value("tags"));
        out.push_back(std::move(a));
    }
    return true;
}

// The shared area of the two outlines divided by their joint area, counted in pixels of the frame.
// With no outline found the whole frame stands in, as if nothing had been cropped: a true page
// covering half of the frame then scores 0.5.
double jaccard(const std::optional<lensel::PageQuad>& found, const lensel::PageQuad& truth, cv::Size frame)
{
    const lensel::PageQuad whole { cv::Point2f(0, 0), cv::Point2f(float(frame.width), 0),
                                   cv::Point2f(float(frame.width), float(frame.height)),
                                   cv::Point2f(0, float(frame.height)) };
    const cv::Mat a = mask(found ? *found : whole, frame);
    const cv::Mat b = mask(truth, frame);
    const double both = cv::countNonZero(a & b);
    const double either = cv::countNonZero(a | b);
    // Both masks are empty when neither outline covers a pixel centre of the frame.
    return either > 0 ? both / either : 0;
}

// The larger distance of the two true ends from the line through the found ends. That line has no
// ends, so a gutter found too short but in the right direction costs nothing. A found line at x =
// 400, true ends at 408 and 404 and a spread 400 wide give 100 * 8 / 400 = 2%.
double gutterDistance(const std::array<cv::Point2f, 2>& found, const std::array<cv::Point2f, 2>& truth,
                      const lensel::PageQuad& spread)
{
    const cv::Point2f d = found[1] - found[0];
    const double length = std::max(1e-6, double(std::hypot(d.x, d.y)));
    double far = 0;
    for (const cv::Point2f& p : truth) {
        // The cross product divided by the line's length is the perpendicular distance, so the
        // order of the found ends does not matter.
        const cv::Point2f r = p - found[0];
        far = std::max(far, std::abs(double(r.x) * d.y - double(r.y) * d.x) / length);
    }
    // The mean of the top and bottom sides, which relies on corners running around from the top
    // left.
    const double width = 0.5 * (cv::norm(spread[1] - spread[0]) + cv::norm(spread[2] - spread[3]));
    return 100.0 * far / std::max(1.0, width);
}

// Works in two passes: first a row for each picture, then the totals. Each result must point to
// its annotation, and the report keeps only pointers into scores while it runs.
std::string scoreReport(const std::vector<Scored>& scores, bool book)
{
    std::string out;
    char text[320];
    Figures all, halves[2];
    Right none, noneHalves[2];
    std::map<std::string, Figures> byTag;
    Gutters gutters, gutterHalves[2];
    const Scored* worst = nullptr;
    int below = 0, small = 0, withPage = 0;
    // Confidence bins of every answer, sure enough or not: answers, and those that would be
    // right if taken (J >= 0.9 for a page; none for a picture without one).
    constexpr double kBins[] = { 0.0, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.01 };
    // Nine edges bound eight bins.
    constexpr size_t kBinCount = sizeof kBins / sizeof kBins[0] - 1;
    int binAnswers[kBinCount] = {}, binGood[kBinCount] = {};
    int noAnswer = 0, noAnswerGood = 0;
    for (const Scored& s : scores) {
        const Annotation& a = *s.annotation;
        if (!a.quad) {
            std::snprintf(text, sizeof text, "%-28s %-7s (no page)  %s", a.file.c_str(), s.found ? "page" : "no page",
                          tagText(a.tags).c_str());
        } else {
            std::snprintf(text, sizeof text, "%-28s J %.3f  whole frame %.3f  %s", a.file.c_str(), s.j, s.wholeFrame,
                          tagText(a.tags).c_str());
        }
        out += text;
        if (s.answer) {
            std::snprintf(text, sizeof text, "  confidence %.3f%s", s.answer->confidence, s.found ? "" : " (too low)");
            out += text;
            // The answer was too unsure to be used, so the row also tells how it would have
            // scored. This helps to judge where the confidence limit should lie.
            if (a.quad && !s.found) {
                std::snprintf(text, sizeof text, ", J if taken %.3f", s.answerJ);
                out += text;
            }
        }
        if (a.quad && book) {
            std::snprintf(text, sizeof text, "  %s", kindName(s));
            out += text;
            if (s.gutter) {
                std::snprintf(text, sizeof text, ", gutter %.2f%%", *s.gutter);
                out += text;
            }
        }
        out += "\n";
    }
    for (size_t i = 0; i < scores.size(); ++i) {
        const Scored& s = scores[i];
        const Annotation& a = *s.annotation;
        // Past the last bin, and not used as an index unless there is an answer.
        size_t bin = kBinCount;
        // Moves up while the confidence reaches the next edge: 0.55 passes 0.3, 0.4 and 0.5 and
        // stops in the bin from 0.5 to 0.6. The last bin takes everything from 0.9 up.
        if (s.answer)
            for (bin = 0; bin + 1 < kBinCount && s.answer->confidence >= kBins[bin + 1]; ++bin) { }
        const bool rightIfTaken = a.quad ? s.answerJ >= 0.9 : false;
        if (s.answer) {
            ++binAnswers[bin];
            binGood[bin] += rightIfTaken;
        } else {
            ++noAnswer;
            // Keeping the whole picture is right when there is no page, or when the page nearly
            // fills the frame.
            noAnswerGood += a.quad ? s.wholeFrame >= 0.9 : true;
        }
        if (!a.quad) {
            // Halves go by the position in the full list here, while pictures with a page are
            // numbered among themselves. Reordering a set therefore changes its halves but not its
            // totals.
            const size_t half = size_t(i % 2);
            none.right += !s.found;
            ++none.count;
            noneHalves[half].right += !s.found;
            ++noneHalves[half].count;
            // Leaves pictures without a page out of J, the tags and the gutters.
            continue;
        }
        const size_t half = size_t(withPage++ % 2);
        all.add(s.j);
        halves[half].add(s.j);
        // A picture counts once under each of its tags, so the tag counts can add up to more than
        // the total.
        for (const std::string& tag : a.tags)
            byTag[tag].add(s.j);
        if (a.tags.empty())
            byTag["-"].add(s.j);
        // Adds 1 when true. Against a whole frame of 0.500, a J of 0.470 counts and 0.490 does
        // not.
        below += s.j < s.wholeFrame - 0.02;
        small += s.found && s.areaShare < 0.6;
        // The strict comparison keeps the first of equals. Some picture is always chosen when
        // there is one with a page, even if none scored below its frame.
        if (!worst || s.j - s.wholeFrame < worst->j - worst->wholeFrame)
            worst = &s;
        if (book && a.gutter) {
            // Updates the total and the picture's half with the same figures, so the two halves
            // add up to the total.
            for (Gutters* g : { &gutters, &gutterHalves[half] }) {
                ++g->spreads;
                if (s.gutter) {
                    ++g->found;
                    g->within2 += *s.gutter <= 2.0;
                    g->sum += *s.gutter;
                    g->worst = std::max(g->worst, *s.gutter);
                }
            }
        }
    }
    if (all.count) {
        out += all.line("all") + "\n";
        // The map sorts the tags, so reports of different runs line up for comparison.
        for (const auto& [tag, figures] : byTag)
            out += figures.line(tag) + "\n";
        out += halves[0].line("even") + "\n";
        out += halves[1].line("odd") + "\n";
        std::snprintf(text, sizeof text,
                      "more than 0.02 below the whole frame: %d of %d; found smaller than 60%% of the page: %d\n",
                      below, all.count, small);
        out += text;
    }
    if (worst) {
        std::snprintf(text, sizeof text, "furthest below the whole frame: %s, J %.3f against %.3f (%+.3f)\n",
                      worst->annotation->file.c_str(), worst->j, worst->wholeFrame, worst->j - worst->wholeFrame);
        out += text;
    }
    if (none.count) {
        out += none.line("all") + "\n";
        out += noneHalves[0].line("even") + "\n";
        out += noneHalves[1].line("odd") + "\n";
    }
    if (book && gutters.spreads) {
        out += gutters.line("all") + "\n";
        out += gutterHalves[0].line("even") + "\n";
        out += gutterHalves[1].line("odd") + "\n";
    }
    out += "confidence  answers  right if taken\n";
    for (size_t b = 0; b < kBinCount; ++b) {
        // An empty bin gets no row, which also avoids dividing by zero.
        if (!binAnswers[b])
            continue;
        std::snprintf(text, sizeof text, "%.1f-%.1f   %7d  %5d (%.0f%%)\n", kBins[b], std::min(1.0, kBins[b + 1]),
                      binAnswers[b], binGood[b], 100.0 * binGood[b] / binAnswers[b]);
        out += text;
    }
    if (noAnswer) {
        std::snprintf(text, sizeof text, "no outline  %7d  %5d (%.0f%%)\n", noAnswer, noAnswerGood,
                      100.0 * noAnswerGood / noAnswer);
        out += text;
    }
    return out;
}

} // namespace pagedetect
