// folium-pagedetect: what the camera's auto-crop would find in picture files.
//   folium-pagedetect [--book] [--draw DIR] IMAGE...
//   folium-pagedetect --score ANNOTATIONS.json [--book] [--draw DIR] IMAGE_DIR
#include "cropscore.h"
#include "detectionline.h"
#include "pagedetector.h"
#include "pictureinput.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Goes to standard output with status 0 when help is asked for, and through usageError() to
// standard error with status 2 otherwise.
const char* const kUsage = "usage: folium-pagedetect [--book] [--draw DIR] IMAGE...\n"
                           "       folium-pagedetect --score ANNOTATIONS.json [--book] [--draw DIR] IMAGE_DIR\n"
                           "Prints one JSON line per picture: the page that auto-crop would cut out of it.\n"
                           "--book adds what was found (\"kind\": spread, single or none) and an open book's\n"
                           "gutter (\"gutter\": its top and bottom end).\n"
                           "--score prints the Jaccard index of each picture's page against the hand-checked\n"
                           "corners, and the figures over the whole set (with --book also the gutters' distance).\n"
                           "--draw writes each picture with the page outline (green, a spread's gutter blue; the\n"
                           "checked one red) as DIR/NAME.png, making DIR if it is missing.\n";

// One answer of the detector with the time it took. The page stays empty when the detector gives
// none, and ms covers the detection alone, not the reading or drawing of the picture.
struct Detected
{
    std::optional<lensel::PageFinding> page;
    double ms = 0;
};

// Hands the least confidence on to the detector: detectFiles() keeps the default, score() passes 0
// to get unsure answers too. The steady clock keeps a change of the system time out of the
// measured duration.
Detected detect(const cv::Mat& rgb, float least = lensel::PageDetector::minConfidence)
{
    const auto start = std::chrono::steady_clock::now();
    Detected d;
    d.page = lensel::PageDetector::detect(rgb, least);
    d.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return d;
}

// Nearest whole pixel, halves away from zero: 10.5 becomes 11 and -0.5 becomes -1, where a plain
// cast to int would cut both to 10 and 0.
cv::Point rounded(const cv::Point2f& p)
{
    return cv::Point(int(std::lround(p.x)), int(std::lround(p.y)));
}

// Closes the outline from the last corner back to the first. The line grows with the picture so
// that it stays visible when a large one is shown small: 4000 pixels of width give 10, and 600
// would give 1 but are raised to 2.
void polyline(cv::Mat& bgr, const lensel::PageQuad& q, const cv::Scalar& colour)
{
    std::vector<cv::Point> pts;
    for (const cv::Point2f& p : q)
        pts.push_back(rounded(p));
    cv::polylines(bgr, pts, true, colour, std::max(2, bgr.cols / 400), cv::LINE_AA);
}

// Draws on a converted copy, so the caller's picture stays as it was. The checked outline goes on
// first and the found one over it, which leaves the found one on top where they coincide. False,
// after a message, when the file cannot be written.
bool draw(const std::string& dir, const std::string& file, const cv::Mat& rgb,
          const std::optional<lensel::PageFinding>& page, const pagedetect::Annotation* truth)
{
    cv::Mat bgr;
    // imwrite() takes B, G, R, and the colours below are given in that order too: (0, 0, 255) is
    // red, (255, 120, 0) a blue.
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    const int thickness = std::max(2, bgr.cols / 400);
    if (truth && truth->quad)
        polyline(bgr, *truth->quad, cv::Scalar(0, 0, 255));
    if (truth && truth->gutter)
        cv::line(bgr, rounded((*truth->gutter)[0]), rounded((*truth->gutter)[1]), cv::Scalar(0, 0, 255), thickness,
                 cv::LINE_AA);
    if (page) {
        polyline(bgr, page->quad, cv::Scalar(0, 220, 0));
        if (page->kind == lensel::PageKind::Spread)
            cv::line(bgr, rounded(page->gutter[0]), rounded(page->gutter[1]), cv::Scalar(255, 120, 0), thickness,
                     cv::LINE_AA);
    }
    // Only the stem of the picture's name is kept: shots/p1.jpg is drawn into DIR/p1.png.
    const std::string out = dir + "/" + std::filesystem::path(file).stem().string() + ".png";
    if (!cv::imwrite(out, bgr)) {
        std::fprintf(stderr, "folium-pagedetect: cannot write %s\n", out.c_str());
        return false;
    }
    return true;
}

// The picture, or empty with a message naming the file (and what follows from it).
cv::Mat readOrSay(const std::string& file, const char* consequence)
{
    std::string error;
    cv::Mat rgb = pagedetect::readPicture(file, error);
    // The consequence follows the reason directly, so it brings its own punctuation, as "; left
    // out" does.
    if (rgb.empty())
        std::fprintf(stderr, "folium-pagedetect: %s%s\n", error.c_str(), consequence);
    return rgb;
}

// A picture that cannot be read or drawn sets the status to 1 but does not stop the run; the
// pictures after it still get their lines.
int detectFiles(const std::vector<std::string>& files, const std::string& drawDir, bool book)
{
    int status = 0;
    for (const std::string& file : files) {
        const cv::Mat rgb = readOrSay(file, "");
        if (rgb.empty()) {
            status = 1;
            continue;
        }
        const Detected d = detect(rgb);
        std::printf("%s\n", pagedetect::detectionLine(file, d.page, d.ms, book).c_str());
        // Output into a pipe is buffered in blocks; flushing lets a reader have each answer as
        // soon as it is made.
        std::fflush(stdout);
        if (!drawDir.empty() && !draw(drawDir, file, rgb, d.page, nullptr))
            status = 1;
    }
    return status;
}

// Runs the detector over the annotated pictures and prints the report once all are done. Pictures
// that cannot be read are left out of the figures and turn the status to 1.
int score(const std::string& annotations, const std::string& imageDir, const std::string& drawDir, bool book)
{
    std::vector<pagedetect::Annotation> set;
    std::string error;
    if (!pagedetect::readAnnotations(annotations, set, error)) {
        std::fprintf(stderr, "folium-pagedetect: %s\n", error.c_str());
        return 1;
    }
    std::vector<pagedetect::Scored> scores;
    int status = 0;
    for (const pagedetect::Annotation& a : set) {
        const cv::Mat rgb = readOrSay(imageDir + "/" + a.file, "; left out");
        if (rgb.empty()) {
            status = 1;
            continue;
        }
        // Every answer, however unsure, so that the confidence can be set against the
        // answers' worth; only those sure enough count as found.
        const Detected d = detect(rgb, 0.f);
        pagedetect::Scored s;
        // Points into set, which therefore has to stay unchanged and alive until scoreReport() has
        // run.
        s.annotation = &a;
        s.answer = d.page;
        // The detection above ran with a threshold of 0, so the usual one is applied here; an
        // answer exactly at it counts as found.
        s.found = d.page && d.page->confidence >= lensel::PageDetector::minConfidence;
        // What would really be cropped to. Empty for an unsure answer, which jaccard() then treats
        // as the whole frame.
        const std::optional<lensel::PageFinding> taken = s.found ? d.page : std::nullopt;
        // Without a checked page there is nothing to measure against: the J values stay 0 and only
        // found tells how the detector did.
        if (a.quad) {
            const auto quadOf = [](const std::optional<lensel::PageFinding>& p) {
                return p ? std::optional<lensel::PageQuad>(p->quad) : std::nullopt;
            };
            // With a checked page that fills 60% of the frame and an answer too unsure to take, j
            // and wholeFrame are both 0.6, while answerJ still measures the unsure outline.
            s.j = pagedetect::jaccard(quadOf(taken), *a.quad, rgb.size());
            s.answerJ = pagedetect::jaccard(quadOf(d.page), *a.quad, rgb.size());
            s.wholeFrame = pagedetect::jaccard(std::nullopt, *a.quad, rgb.size());
            if (taken) {
                // Areas within the frame, from the overlap with the frame itself.
                const double foundShare = pagedetect::jaccard(std::nullopt, taken->quad, rgb.size());
                // Both shares are of the same frame, so their ratio compares the areas: 0.45 found
                // against 0.6 checked gives 0.75, a crop smaller than the page. The lower bound
                // avoids a division by zero when the checked outline covers nothing of the frame.
                s.areaShare = foundShare / std::max(1e-9, s.wholeFrame);
            }
            // The gutter that book mode gets: a spread's, however unsure its outline.
            const std::optional<lensel::PageFinding> told = taken ? taken : lensel::PageDetector::detect(rgb);
            // The distance stays empty unless the set has a checked fold and the detector tells a
            // spread, so a missed spread is not mistaken for a distance of 0.
            if (book && a.gutter && told && told->kind == lensel::PageKind::Spread)
                s.gutter = pagedetect::gutterDistance(told->gutter, *a.gutter, *a.quad);
        }
        scores.push_back(s);
        // Draws taken, not d.page, which may hold an outline below the usual confidence.
        if (!drawDir.empty() && !draw(drawDir, a.file, rgb, taken, &a))
            status = 1;
    }
    std::fputs(pagedetect::scoreReport(scores, book).c_str(), stdout);
    // A run that scored nothing fails even if no single picture did, as with an empty set.
    return scores.empty() ? 1 : status;
}

// Status 2 sets a wrong command line apart from pictures that failed, which give 1. An empty
// problem prints the usage alone.
int usageError(const QString& problem)
{
    if (!problem.isEmpty())
        std::fprintf(stderr, "folium-pagedetect: %s\n", problem.toLocal8Bit().constData());
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Our own messages only: OpenCV's loader would add a warning of its own per bad file.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    // Has to exist before QCoreApplication::arguments() is called below.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("folium-pagedetect"));
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") },
                                  QStringLiteral("Shows what the program does."));
    const QCommandLineOption drawOption(QStringLiteral("draw"), QStringLiteral("Draws each answer into DIR/NAME.png."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption scoreOption(QStringLiteral("score"),
                                         QStringLiteral("Scores the pictures of IMAGE_DIR against ANNOTATIONS."),
                                         QStringLiteral("ANNOTATIONS"));
    const QCommandLineOption bookOption(QStringLiteral("book"), QStringLiteral("Tells spreads and their gutters."));
    parser.addOptions({ help, drawOption, scoreOption, bookOption });
    // parse() only reports a problem, where process() would print its own message and exit; this
    // way errors end in usageError() with its status.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Empty without --draw, which detectFiles() and score() take as the sign not to draw.
    const std::string drawDir = QFile::encodeName(parser.value(drawOption)).toStdString();
    if (parser.isSet(drawOption)) {
        if (drawDir.empty())
            return usageError(QStringLiteral("--draw needs a folder"));
        std::error_code e;
        std::filesystem::create_directories(drawDir, e);
        // The folder's presence decides, not the error code: one that was there before is as good
        // as a new one. Doing this ahead of the pictures ends a run with an unusable folder before
        // any detection.
        if (!std::filesystem::is_directory(drawDir)) {
            std::fprintf(stderr, "folium-pagedetect: cannot make the folder %s%s%s\n", drawDir.c_str(), e ? ": " : "",
                         e ? e.message().c_str() : "");
            return 2;
        }
    }
    const bool book = parser.isSet(bookOption);
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(scoreOption)) {
        if (positional.size() != 1)
            return usageError(QStringLiteral("--score needs one picture folder"));
        return score(QFile::encodeName(parser.value(scoreOption)).toStdString(),
                     QFile::encodeName(positional[0]).toStdString(), drawDir, book);
    }
    if (positional.isEmpty())
        return usageError(QString());
    std::vector<std::string> files;
    for (const QString& f : positional)
        files.push_back(QFile::encodeName(f).toStdString()); // the bytes given, whatever the locale
    return detectFiles(files, drawDir, book);
}
