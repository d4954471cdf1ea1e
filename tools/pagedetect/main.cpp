// folium-pagedetect: what the camera's auto-crop would find in picture files.
//   folium-pagedetect [--draw DIR] IMAGE...
//   folium-pagedetect --score ANNOTATIONS.json IMAGE_DIR [--draw DIR]
#include "cropscore.h"
#include "detectionline.h"
#include "pagedetector.h"
#include "pictureinput.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const kUsage = "usage: folium-pagedetect [--draw DIR] IMAGE...\n"
                           "       folium-pagedetect --score ANNOTATIONS.json IMAGE_DIR [--draw DIR]\n"
                           "Prints one JSON line per picture: the page that auto-crop would cut out of it.\n"
                           "--score prints the Jaccard index of each picture's page against the hand-checked\n"
                           "corners, and the figures over the whole set.\n"
                           "--draw writes each picture with the page outline (green; the checked one red) as\n"
                           "DIR/NAME.png.\n";

struct Detected
{
    std::optional<lensel::PageFinding> page;
    double ms = 0;
};

Detected detect(const cv::Mat& rgb)
{
    const auto start = std::chrono::steady_clock::now();
    Detected d;
    d.page = lensel::PageDetector::detect(rgb);
    d.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return d;
}

void polyline(cv::Mat& bgr, const lensel::PageQuad& q, const cv::Scalar& colour)
{
    std::vector<cv::Point> pts;
    for (const cv::Point2f& p : q)
        pts.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
    cv::polylines(bgr, pts, true, colour, std::max(2, bgr.cols / 400), cv::LINE_AA);
}

bool draw(const std::string& dir, const std::string& file, const cv::Mat& rgb, const Detected& d,
          const lensel::PageQuad* truth)
{
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    if (truth)
        polyline(bgr, *truth, cv::Scalar(0, 0, 255));
    if (d.page)
        polyline(bgr, d.page->quad, cv::Scalar(0, 220, 0));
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
    if (rgb.empty())
        std::fprintf(stderr, "folium-pagedetect: %s%s\n", error.c_str(), consequence);
    return rgb;
}

int detectFiles(const std::vector<std::string>& files, const std::string& drawDir)
{
    int status = 0;
    for (const std::string& file : files) {
        const cv::Mat rgb = readOrSay(file, "");
        if (rgb.empty()) {
            status = 1;
            continue;
        }
        const Detected d = detect(rgb);
        std::printf("%s\n", pagedetect::detectionLine(file, d.page, d.ms).c_str());
        std::fflush(stdout);
        if (!drawDir.empty() && !draw(drawDir, file, rgb, d, nullptr))
            status = 1;
    }
    return status;
}

int score(const std::string& annotations, const std::string& imageDir, const std::string& drawDir)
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
        const Detected d = detect(rgb);
        const std::optional<lensel::PageQuad> quad
            = d.page ? std::optional<lensel::PageQuad>(d.page->quad) : std::nullopt;
        scores.push_back({ &a, pagedetect::jaccard(quad, a.quad, rgb.size()),
                           pagedetect::jaccard(std::nullopt, a.quad, rgb.size()) });
        if (!drawDir.empty() && !draw(drawDir, a.file, rgb, d, &a.quad))
            status = 1;
    }
    std::fputs(pagedetect::scoreReport(scores).c_str(), stdout);
    return scores.empty() ? 1 : status;
}

} // namespace

int main(int argc, char** argv)
{
    // Our own messages only: OpenCV's loader would add a warning of its own per bad file.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string drawDir;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--draw") {
            if (i + 1 >= args.size()) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            drawDir = args[i + 1];
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
            break;
        }
    }
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!drawDir.empty() && !std::filesystem::is_directory(drawDir)) {
        std::fprintf(stderr, "folium-pagedetect: %s is not a folder\n", drawDir.c_str());
        return 2;
    }
    if (!args.empty() && args[0] == "--score") {
        if (args.size() != 3) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        return score(args[1], args[2], drawDir);
    }
    if (args.empty() || (args[0].size() > 1 && args[0][0] == '-' && args[0] != "--")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (args[0] == "--")
        args.erase(args.begin());
    return detectFiles(args, drawDir);
}
