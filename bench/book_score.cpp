// Book mode measured on a development set kept outside the project (never copied into
// it): how spreads are split and how flat the pages come out.
//
//   book_score spreads ANNOTATIONS.json IMAGE_DIR [--annotated] [--no-read] [--draw DIR]
//   book_score chart CHART_DIR
//
// spreads: each picture goes through the book still as a capture in book mode would
// (with --annotated, from the hand-placed outline and gutter instead of the detector's).
// Per picture: the pages it gave, the gutter's distance from the annotated one (share of
// the spread's width), how much of each annotated page its output page covers, how
// straight Tesseract finds the text lines (share of line boxes no taller than 1.3 times
// the median word box, beside the plain perspective crop of the same page), and the
// largest skin-coloured region at a page's margins. Then the figures over the set and
// its even and odd entries.
// chart: each render of the test chart as a single page; the words "TEST" Tesseract
// reads on the flattened page (160 on the flat chart), beside the render as it is.
#include "bookstill.h"
#include "pagedetector.h"
#include "stillprocessor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <leptonica/allheaders.h>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace lensel;

namespace {

// Off with --no-read: the split and the pages' cover only, quickly.
bool g_read = true;

// Printed when the arguments match neither form, just before main returns 2.
const char* const kUsage
    = "usage: book_score spreads ANNOTATIONS.json IMAGE_DIR [--annotated] [--no-read] [--draw DIR]\n"
      "       book_score chart CHART_DIR\n";

// Converts OpenCV's BGR order to RGB, the order in which pictures reach the Reader, BookStill and
// the skin test. A file that cannot be decoded gives an empty Mat, which callers must check before
// using the picture.
cv::Mat readRgb(const std::string& path)
{
    const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
    cv::Mat rgb;
    if (!bgr.empty())
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

// Tesseract (eng) on one thread: what it found on a picture.
class Reader
{
public:
    Reader()
    {
        // One thread each: the scorer runs several readers side by side.
        setenv("OMP_THREAD_LIMIT", "1", 1);
        // Init returns 0 on success. The result is kept because a constructor cannot return it, so
        // a caller asks ok() before the first read().
        m_ok = m_api.Init(nullptr, "eng") == 0;
        m_api.SetVariable("debug_file", "/dev/null");
    }
    bool ok() const { return m_ok; }

    // The three lists are not parallel: words gets an entry for each word, wordHeights only for a
    // word with a box, and lineHeights one for each line of at least two words.
    struct Found
    {
        std::vector<std::string> words;
        std::vector<int> wordHeights;
        std::vector<int> lineHeights; // lines of two words or more
    };

    // Walks the recognized words once, noting line heights on the way. A line's height is taken at
    // its first word but stored only when the next line begins, since only then is its word count
    // known. If recognition fails, the empty result turns into -1 in lineRatio and straightShare.
    Found read(const cv::Mat& rgb)
    {
        Found f;
        // Three bytes per pixel, with the Mat's own row step, so rows that carry padding are still
        // read correctly.
        m_api.SetImage(rgb.data, rgb.cols, rgb.rows, 3, int(rgb.step));
        if (m_api.Recognize(nullptr) != 0)
            return f;
        std::unique_ptr<tesseract::ResultIterator> it(m_api.GetIterator());
        if (!it)
            return f;
        int wordsInLine = 0;
        int lineHeight = 0;
        do {
            // This closes the previous line before starting a new one. For lines of 1, 3 and 2
            // words, the first is dropped here, the second is stored when the third begins, and
            // the third is stored after the loop.
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                if (wordsInLine >= 2)
                    f.lineHeights.push_back(lineHeight);
                wordsInLine = 0;
                int l, t, r, b;
                lineHeight = it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b) ? b - t : 0;
            }
            int l, t, r, b;
            if (it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b))
                f.wordHeights.push_back(b - t);
            // GetUTF8Text hands over an array made with new[], so the array form of unique_ptr has
            // to free it. A null text is stored as an empty word, which cannot be dereferenced by
            // mistake and never counts as "TEST".
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            f.words.push_back(text ? text.get() : "");
            ++wordsInLine;
        } while (it->Next(tesseract::RIL_WORD));
        // No further line begins after the last one, so it has to be stored here or it would be
        // lost.
        if (wordsInLine >= 2)
            f.lineHeights.push_back(lineHeight);
        return f;
    }

private:
    tesseract::TessBaseAPI m_api;
    bool m_ok = false;
};

// Takes its own copy because nth_element reorders the values. For an even count it gives the upper
// of the two middle values: {10, 20} gives 20. An empty list gives 0, which the callers treat as
// having no measure.
double median(std::vector<int> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The median line box's height over the median word box's (a bent or tilted line makes a
// tall box); -1 without lines.
double lineRatio(const Reader::Found& f)
{
    const double word = median(f.wordHeights);
    if (f.lineHeights.empty() || word <= 0)
        return -1;
    // With a median line box of 30 pixels and a median word box of 24 the result is 1.25, within
    // the limit of 1.3 that summary() counts.
    return median(f.lineHeights) / word;
}

// Share of line boxes no taller than 1.3 times the median word box; -1 without lines.
double straightShare(const Reader::Found& f)
{
    const double word = median(f.wordHeights);
    if (f.lineHeights.empty() || word <= 0)
        return -1;
    // For word boxes of median height 20 the limit is 26, so line boxes of 22, 25 and 40 give 2 of
    // 3. The unrounded product keeps the limit exact for small text.
    size_t straight = 0;
    for (int h : f.lineHeights)
        straight += h <= 1.3 * word;
    return double(straight) / double(f.lineHeights.size());
}

// Fills the polygon with 255 on a mask of the picture's size, so two masks can be combined with &
// and counted pixel by pixel. Corners are rounded to whole pixels, and parts outside the picture
// are clipped.
cv::Mat polygonMask(const std::vector<cv::Point2f>& polygon, cv::Size size)
{
    std::vector<cv::Point> points;
    for (const cv::Point2f& p : polygon)
        points.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
    cv::Mat mask = cv::Mat::zeros(size, CV_8U);
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>> { points }, cv::Scalar(255));
    return mask;
}

// The largest skin-coloured region (YCrCb) at the page's margins (its outer tenth all
// round), as a share of the page. Paper that is itself yellowish falls in the skin range,
// so the paper's own colour is left out.
double skinAtMargins(const cv::Mat& rgb)
{
    cv::Mat ycc;
    cv::cvtColor(rgb, ycc, cv::COLOR_RGB2YCrCb);
    std::vector<cv::Mat> ch;
    cv::split(ycc, ch);
    // The paper: the chroma of the lightest part of the page.
    cv::Mat ys = ch[0].reshape(1, 1).clone();
    // The copy is sorted as one long row, so the element 70% along is the brightness that about
    // 30% of the pixels reach. Sorting the channel itself would destroy the positions the mask
    // below depends on.
    cv::sort(ys, ys, cv::SORT_EVERY_ROW | cv::SORT_ASCENDING);
    const cv::Mat light = ch[0] >= ys.at<uchar>(0, int(ys.cols * 0.7));
    const double paperCr = cv::mean(ch[1], light)[0];
    const double paperCb = cv::mean(ch[2], light)[0];
    cv::Mat skin;
    // A pixel counts as skin when its Cr is 133 to 173 and its Cb 77 to 127, at any brightness.
    // The next steps then drop those whose chroma lies near the paper's.
    cv::inRange(ycc, cv::Scalar(0, 133, 77), cv::Scalar(255, 173, 127), skin);
    cv::Mat crDiff, cbDiff;
    cv::absdiff(ch[1], cv::Scalar(paperCr), crDiff);
    cv::absdiff(ch[2], cv::Scalar(paperCb), cbDiff);
    cv::Mat chroma;
    cv::add(crDiff, cbDiff, chroma);
    // Cr and Cb differences are added: paper at Cr 135, Cb 120 and a pixel at 140, 115 differ by
    // 10, so the pixel is taken as paper; one at 150, 110 differs by 25 and stays.
    skin &= chroma > 12;
    cv::Mat margin(rgb.size(), CV_8U, cv::Scalar(255));
    // Clearing the middle 80% leaves a frame a tenth of the page wide on every side. On a page of
    // 1000 by 1400 the frame is 100 pixels at left and right and 140 at top and bottom.
    margin(cv::Rect(rgb.cols / 10, rgb.rows / 10, rgb.cols * 8 / 10, rgb.rows * 8 / 10)).setTo(0);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(skin, labels, stats, centroids, 8);
    // A region qualifies if a single pixel of it lies in the frame, and then its whole area
    // counts, including what reaches into the middle. A finger entering from the edge is thus
    // measured at full size, while a patch wholly inside the page is ignored.
    std::vector<char> atMargin(size_t(n), 0);
    for (int y = 0; y < rgb.rows; ++y)
        for (int x = 0; x < rgb.cols; ++x)
            if (margin.at<uchar>(y, x))
                atMargin[size_t(labels.at<int>(y, x))] = 1;
    int largest = 0;
    // Label 0 is the background of connectedComponentsWithStats, so regions start at 1.
    for (int i = 1; i < n; ++i)
        if (atMargin[size_t(i)])
            largest = std::max(largest, stats.at<int>(i, cv::CC_STAT_AREA));
    return double(largest) / double(rgb.total());
}

// One annotated picture. The outline runs round the page from the top left: top right, bottom
// right, bottom left. scoreSpread builds the true pages and the spread's width from that order, in
// the picture's own pixels.
struct Spread
{
    std::string file;
    std::string kind;
    PageQuad outline;
    std::optional<Gutter> gutter;
    std::vector<std::string> tags;
};

// Reads the "images" object, whose keys are file names. The first entry with a bad outline ends
// the read with false and a message in error, leaving earlier entries in out, so out is to be used
// only after true.
bool readSpreads(const std::string& path, std::vector<Spread>& out, std::string& error)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        error = "cannot read " + path;
        return false;
    }
    // A file that is not valid JSON yields an empty object here and ends in the same error as one
    // without "images".
    const QJsonObject images = QJsonDocument::fromJson(f.readAll()).object().value("images").toObject();
    if (images.isEmpty()) {
        error = path + " holds no \"images\" object";
        return false;
    }
    for (auto it = images.begin(); it != images.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        Spread s;
        s.file = it.key().toStdString();
        s.kind = o.value("kind").toString().toStdString();
        const QJsonArray outline = o.value("outline").toArray();
        if (outline.size() != 4) {
            error = s.file + ": an outline needs four corners";
            return false;
        }
        for (int i = 0; i < 4; ++i)
            s.outline[size_t(i)]
                = cv::Point2f(float(outline[i].toArray()[0].toDouble()), float(outline[i].toArray()[1].toDouble()));
        const QJsonArray gutter = o.value("gutter").toArray();
        // The gutter stays unset unless it has exactly two points, top first. Without it
        // scoreSpread treats the entry as one page, even if its kind is "spread".
        if (gutter.size() == 2)
            s.gutter = Gutter {
                cv::Point2f(float(gutter[0].toArray()[0].toDouble()), float(gutter[0].toArray()[1].toDouble())),
                cv::Point2f(float(gutter[1].toArray()[0].toDouble()), float(gutter[1].toArray()[1].toDouble()))
            };
        for (const QJsonValue& t : o.value("tags").toArray())
            s.tags.push_back(t.toString().toStdString());
        out.push_back(s);
    }
    // A fixed order by name keeps the even and odd sets of spreads() the same from run to run.
    std::sort(out.begin(), out.end(), [](const Spread& a, const Spread& b) { return a.file < b.file; });
    return true;
}

// Where a line through two points crosses the row y.
double xAt(const cv::Point2f& a, const cv::Point2f& b, double y)
{
    // For a = (100, 0), b = (120, 200) and y = 50 this gives 105. A line that is almost level has
    // no single crossing, so a.x is returned instead of dividing by nearly zero.
    return std::abs(b.y - a.y) < 1e-6 ? a.x : a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
}

// What one picture gave. Values that start at -1 mean "not measured" until set, and summary()
// leaves those out of its counts. Each worker fills its own result, and line holds the finished
// text so that printing can wait until the threads are done.
struct SpreadResult
{
    bool read = false;
    size_t pages = 0;
    double gutterShare = -1; // distance from the annotated gutter / spread width
    double smallestCover = -1; // least share of an annotated page its output covers
    double flatStraight = -1, cropStraight = -1; // over both pages
    double flatRatio = 0, cropRatio = 0; // the larger of its pages'
    std::vector<double> flatRatios, cropRatios;
    double skin = 0;
    std::string line;
};

// Splits one picture into pages, then compares each page with the annotation and with the plain
// crop of the same region. It runs on several threads at once, so it keeps its state in the
// result, in locals and in the Reader of its own thread.
SpreadResult scoreSpread(const Spread& s, const std::string& dir, bool annotated, const std::string& drawDir,
                         Reader& reader)
{
    SpreadResult r;
    const cv::Mat rgb = readRgb(dir + "/" + s.file);
    if (rgb.empty())
        return r;
    r.read = true;
    BookLayout layout;
    if (annotated) {
        layout.outline = s.outline;
        if (s.kind == "spread")
            layout.gutter = s.gutter;
    } else {
        layout = StillProcessor::bookLayout(rgb);
    }
    const std::vector<BookStill::Page> pages = BookStill::pages(rgb, layout, true);
    r.pages = pages.size();
    const bool isSpread = s.kind == "spread" && s.gutter;
    // The mean of the top and bottom edges: 1000 and 1100 pixels give 1050. A gutter 21 pixels off
    // is then a share of 0.02, the limit summary() uses for a near gutter.
    const double spreadWidth = 0.5
        * (std::hypot(s.outline[1].x - s.outline[0].x, s.outline[1].y - s.outline[0].y)
           + std::hypot(s.outline[2].x - s.outline[3].x, s.outline[2].y - s.outline[3].y));
    if (isSpread && pages.size() == 2) {
        // The gutter the split followed: the left page's right side.
        const cv::Point2f a = pages[0].region.quad[1], b = pages[0].region.quad[2];
        // The found line is compared at the heights of both annotated ends, and the larger
        // distance is kept, so a gutter that is right at the top but slanted away at the bottom
        // scores badly.
        const double top = std::abs(xAt(a, b, s.gutter->top.y) - s.gutter->top.x);
        const double bottom = std::abs(xAt(a, b, s.gutter->bottom.y) - s.gutter->bottom.x);
        r.gutterShare = std::max(top, bottom) / spreadWidth;
    }
    // The annotated pages in reading order.
    std::vector<std::vector<cv::Point2f>> truth;
    if (isSpread) {
        truth.push_back({ s.outline[0], s.gutter->top, s.gutter->bottom, s.outline[3] });
        truth.push_back({ s.gutter->top, s.outline[1], s.outline[2], s.gutter->bottom });
    } else {
        truth.push_back({ s.outline.begin(), s.outline.end() });
    }
    std::vector<int> flatLines, cropLines;
    double flatStraight = 0, cropStraight = 0;
    size_t flatCount = 0, cropCount = 0;
    cv::Mat drawing;
    if (!drawDir.empty())
        cv::cvtColor(rgb, drawing, cv::COLOR_RGB2BGR);
    for (size_t i = 0; i < pages.size(); ++i) {
        const BookStill::Page& page = pages[i];
        const std::vector<cv::Point2f> seen = page.surface
            ? page.surface->outline(32)
            : std::vector<cv::Point2f>(page.region.quad.begin(), page.region.quad.end());
        // Pages are paired with the annotation by position, which makes sense only when both have
        // the same number. A spread that came out as one page keeps a cover of -1 and shows up in
        // the split count instead.
        if (i < truth.size() && pages.size() == truth.size()) {
            const cv::Mat want = polygonMask(truth[i], rgb.size());
            const cv::Mat got = polygonMask(seen, rgb.size());
            // Measures how much of the wanted page was kept: 1000 wanted pixels with 850 of them
            // inside the output give 0.85. Output beyond the wanted page does not lower it. The
            // max avoids dividing by zero for an outline without area.
            const double cover = double(cv::countNonZero(want & got)) / std::max(1, cv::countNonZero(want));
            r.smallestCover = r.smallestCover < 0 ? cover : std::min(r.smallestCover, cover);
        }
        const Reader::Found flat = g_read ? reader.read(page.picture) : Reader::Found {};
        const Reader::Found crop
            = g_read ? reader.read(StillProcessor::cropAndTurn(rgb, page.region.quad, 0)) : Reader::Found {};
        const double fs = straightShare(flat), cs = straightShare(crop);
        r.flatRatios.push_back(lineRatio(flat));
        r.cropRatios.push_back(lineRatio(crop));
        // Both maxima start at 0, so a page without lines, with its ratio of -1, leaves them
        // unchanged.
        r.flatRatio = std::max(r.flatRatio, r.flatRatios.back());
        r.cropRatio = std::max(r.cropRatio, r.cropRatios.back());
        if (fs >= 0) {
            // Multiplying by the line count weights pages by their text. A page with 30 lines at
            // 0.9 and one with 10 at 0.5 give 32 of 40, or 0.8, where a plain mean would give 0.7.
            flatStraight += fs * double(flat.lineHeights.size());
            flatCount += flat.lineHeights.size();
        }
        if (cs >= 0) {
            cropStraight += cs * double(crop.lineHeights.size());
            cropCount += crop.lineHeights.size();
        }
        r.skin = std::max(r.skin, skinAtMargins(page.picture));
        if (!drawDir.empty()) {
            std::vector<cv::Point> pts;
            for (const cv::Point2f& p : seen)
                pts.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
            // Green marks the outline the page was taken from; the annotated pages are drawn over
            // it in red after the loop. For a picture "a.jpg" the output is "a-1.jpg", "a-2.jpg"
            // and "a-layout.jpg".
            cv::polylines(drawing, pts, true, cv::Scalar(0, 200, 0), 2, cv::LINE_AA);
            cv::Mat bgr;
            cv::cvtColor(page.picture, bgr, cv::COLOR_RGB2BGR);
            cv::imwrite(drawDir + "/" + std::filesystem::path(s.file).stem().string() + "-" + std::to_string(i + 1)
                            + ".jpg",
                        bgr);
        }
    }
    if (!drawDir.empty()) {
        for (const auto& t : truth) {
            std::vector<cv::Point> pts;
            for (const cv::Point2f& p : t)
                pts.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
            cv::polylines(drawing, pts, true, cv::Scalar(0, 0, 255), 1, cv::LINE_AA);
        }
        cv::imwrite(drawDir + "/" + std::filesystem::path(s.file).stem().string() + "-layout.jpg", drawing);
    }
    if (flatCount)
        r.flatStraight = flatStraight / double(flatCount);
    if (cropCount)
        r.cropStraight = cropStraight / double(cropCount);
    char text[512];
    // Shares that were not measured stay at -1 and so print as -100.0%. snprintf cuts the text at
    // the buffer's size if a file name is very long.
    std::snprintf(text, sizeof text,
                  "%-26s %-6s pages %zu  gutter %5.1f%%  cover %5.1f%%  line/word %.2f (crop %.2f)  lines <= 1.3 "
                  "words %5.1f%% (crop %5.1f%%)  skin %.3f%%",
                  s.file.c_str(), s.kind.c_str(), r.pages, 100 * r.gutterShare, 100 * r.smallestCover, r.flatRatio,
                  r.cropRatio, 100 * r.flatStraight, 100 * r.cropStraight, 100 * r.skin);
    r.line = text;
    return r;
}

// Runs f(i, reader) for every index on a few threads, each with its own reader.
template<typename F> void forEach(size_t count, F&& f)
{
    // At least one thread, because hardware_concurrency may return 0, and at most six.
    const unsigned threads = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            Reader reader;
            // The atomic counter hands each index to exactly one thread, so slow pictures do not
            // hold up the others. f runs concurrently and should write only to the slot of its own
            // index.
            for (size_t i = next++; i < count; i = next++)
                f(i, reader);
        });
    // Joining before the return lets callers read all results without a lock, and keeps the
    // captured locals alive while threads use them.
    for (std::thread& t : pool)
        t.join();
}

// Prints two lines for a set: one per page on line height, one per picture on split, gutter, cover
// and skin. Each figure has its own count, since a picture may lack some measures. With nothing
// counted, the worst values stay at their starting points, 100% for cover and 0% for the gutter.
void summary(const char* name, const std::vector<const SpreadResult*>& set)
{
    size_t spreads = 0, split = 0, gutterNear = 0, gutterCounted = 0, coverOk = 0, coverCounted = 0;
    double worstCover = 1, worstGutter = 0, flat = 0, crop = 0, maxSkin = 0;
    size_t straightCounted = 0;
    for (const SpreadResult* r : set) {
        ++spreads;
        split += r->pages == 2;
        if (r->gutterShare >= 0) {
            ++gutterCounted;
            gutterNear += r->gutterShare <= 0.02;
            worstGutter = std::max(worstGutter, r->gutterShare);
        }
        if (r->smallestCover >= 0) {
            ++coverCounted;
            coverOk += r->smallestCover >= 0.8;
            worstCover = std::min(worstCover, r->smallestCover);
        }
        if (r->flatStraight >= 0 && r->cropStraight >= 0) {
            // Averages over pictures, so here a picture with little text weighs as much as a full
            // one, unlike the line-weighted share within a picture.
            flat += r->flatStraight;
            crop += r->cropStraight;
            ++straightCounted;
        }
        maxSkin = std::max(maxSkin, r->skin);
    }
    // Per page: the median line box over the median word box; a page's lines as straight as
    // they come at 1.3 or less.
    std::vector<double> flatRatio, cropRatio;
    for (const SpreadResult* r : set)
        for (size_t i = 0; i < r->flatRatios.size() && i < r->cropRatios.size(); ++i)
            if (r->flatRatios[i] > 0 && r->cropRatios[i] > 0) {
                // Only pages with a ratio for both the flattened page and the crop are kept, so
                // both medians describe the same pages and equal indexes can be compared below.
                flatRatio.push_back(r->flatRatios[i]);
                cropRatio.push_back(r->cropRatios[i]);
            }
    auto medianOf = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    auto within = [](const std::vector<double>& v) {
        return size_t(std::count_if(v.begin(), v.end(), [](double x) { return x <= 1.3; }));
    };
    size_t better = 0;
    // A tie counts in favour of the flattened page, matching the printed "no taller than".
    for (size_t i = 0; i < flatRatio.size(); ++i)
        better += flatRatio[i] <= cropRatio[i];
    std::printf("%-6s %zu pages read: median line box / median word box %.2f (crop %.2f); at most 1.3 on %zu (crop "
                "%zu); no taller than the crop's on %zu\n",
                name, flatRatio.size(), medianOf(flatRatio), medianOf(cropRatio), within(flatRatio), within(cropRatio),
                better);
    std::printf("%-6s %2zu spreads: split in two %zu (%.0f%%); gutter within 2%%: %zu of %zu (worst %.1f%%); "
                "pages covering >= 80%%: %zu of %zu (least %.1f%%); straight lines %.1f%% (crop %.1f%%); largest "
                "skin at margins %.3f%%\n",
                name, spreads, split, spreads ? 100.0 * double(split) / double(spreads) : 0.0, gutterNear,
                gutterCounted, 100 * worstGutter, coverOk, coverCounted, 100 * worstCover,
                straightCounted ? 100 * flat / double(straightCounted) : 0.0,
                straightCounted ? 100 * crop / double(straightCounted) : 0.0, 100 * maxSkin);
}

// Scores every picture in parallel, then prints in file order from this thread alone. Returns 1 if
// the annotations or any picture could not be read, though the figures over the remaining pictures
// are still printed.
int spreads(const std::string& annotations, const std::string& dir, bool annotated, const std::string& drawDir)
{
    std::vector<Spread> set;
    std::string error;
    if (!readSpreads(annotations, set, error)) {
        std::fprintf(stderr, "book_score: %s\n", error.c_str());
        return 1;
    }
    // Sized before the threads start and never resized afterwards, so workers can write to their
    // slots and the pointers collected below stay valid.
    std::vector<SpreadResult> results(set.size());
    forEach(set.size(), [&](size_t i, Reader& reader) {
        if (reader.ok())
            results[i] = scoreSpread(set[i], dir, annotated, drawDir, reader);
    });
    std::vector<const SpreadResult*> all, even, odd, singles;
    int status = 0;
    for (size_t i = 0; i < set.size(); ++i) {
        if (!results[i].read) {
            std::fprintf(stderr, "book_score: cannot read %s/%s\n", dir.c_str(), set[i].file.c_str());
            status = 1;
            continue;
        }
        std::printf("%s\n", results[i].line.c_str());
        if (set[i].kind != "spread") {
            singles.push_back(&results[i]);
            continue;
        }
        // The size is tested after the push, so the first spread sees 1 and goes to even, the
        // second sees 2 and goes to odd: the halves count from zero. Unread pictures and single
        // pages do not shift this alternation.
        all.push_back(&results[i]);
        (all.size() % 2 ? even : odd).push_back(&results[i]);
    }
    summary("all", all);
    summary("even", even);
    summary("odd", odd);
    size_t one = 0;
    for (const SpreadResult* r : singles)
        one += r->pages == 1;
    std::printf("single pages and covers: one picture for %zu of %zu\n", one, singles.size());
    return status;
}

// Counts the "TEST" words on each render before and after flattening, then sums up by kind of
// render. Low counts do not change the return value; only a folder without renders gives 1.
int chart(const std::string& dir)
{
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".png" && name != "Original.png")
            files.push_back(e.path().string());
    }
    // Directory order is unspecified, and the even and odd halves below depend on position, so the
    // files are sorted first.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "book_score: no renders in %s\n", dir.c_str());
        return 1;
    }
    struct Result
    {
        // Here -1 means no count was made, which differs from 0, a picture that was read but held
        // no "TEST". worst is the lowest count among the pages when a render came out as several.
        int raw = -1, pages = 0, worst = -1;
    };
    std::vector<Result> results(files.size());
    auto count = [](const Reader::Found& f) { return int(std::count(f.words.begin(), f.words.end(), "TEST")); };
    forEach(files.size(), [&](size_t i, Reader& reader) {
        const cv::Mat rgb = readRgb(files[i]);
        if (rgb.empty() || !reader.ok())
            return;
        results[i].raw = count(reader.read(rgb));
        const auto pages = BookStill::pages(rgb, StillProcessor::bookLayout(rgb), false);
        results[i].pages = int(pages.size());
        for (const auto& page : pages) {
            const int n = count(reader.read(page.picture));
            results[i].worst = results[i].worst < 0 ? n : std::min(results[i].worst, n);
        }
    });
    std::map<std::string, std::vector<int>> byKind[2];
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = std::filesystem::path(files[i]).filename().string();
        std::printf("%-26s as it is %3d  flattened %3d (%d page%s)\n", name.c_str(), results[i].raw, results[i].worst,
                    results[i].pages, results[i].pages == 1 ? "" : "s");
        // The kind is the name up to its last hyphen, so "curl-07.png" belongs to "curl". Each
        // kind has its own counter in seen, so its renders alternate between the halves whatever
        // the other kinds hold.
        const std::string kind = name.substr(0, name.find_last_of('-'));
        byKind[seen[kind]++ % 2][kind].push_back(results[i].worst);
    }
    for (int half = 0; half < 2; ++half)
        for (const auto& [kind, counts] : byKind[half]) {
            // A kind enters the map only together with its first count, so the list is never empty
            // here and min_element can be dereferenced.
            const int least = *std::min_element(counts.begin(), counts.end());
            const long good = std::count_if(counts.begin(), counts.end(), [](int n) { return n >= 150; });
            std::printf("%-4s %-15s %2zu renders: >= 150 words on %ld, least %d\n", half ? "odd" : "even", kind.c_str(),
                        counts.size(), good, least);
        }
    return 0;
}

} // namespace

// Takes the options out of the arguments wherever they stand, then matches what is left against
// the two forms by count and first word. Returns 2 for wrong usage, otherwise the status of the
// chosen mode.
int main(int argc, char** argv)
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    std::vector<std::string> args(argv + 1, argv + argc);
    bool annotated = false;
    std::string drawDir;
    for (size_t i = 0; i < args.size();) {
        if (args[i] == "--annotated") {
            annotated = true;
            // Erasing moves the next argument into position i, so i advances only when nothing was
            // removed.
            args.erase(args.begin() + long(i));
        } else if (args[i] == "--no-read") {
            // Set before any worker thread starts and only read after that, so a plain bool is
            // enough.
            g_read = false;
            args.erase(args.begin() + long(i));
        } else if (args[i] == "--draw" && i + 1 < args.size()) {
            // A "--draw" with no folder after it is left among the arguments, where it makes the
            // count wrong and leads to the usage text.
            drawDir = args[i + 1];
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
        } else {
            ++i;
        }
    }
    if (args.size() == 3 && args[0] == "spreads")
        return spreads(args[1], args[2], annotated, drawDir);
    if (args.size() == 2 && args[0] == "chart")
        return chart(args[1]);
    std::fputs(kUsage, stderr);
    return 2;
}
