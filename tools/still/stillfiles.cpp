/*
 * Takes one picture from its file to written pages and describes the result as JSON. process()
 * reads it, lets StillProcessor make the pages, gets their names from pageNames() and passes both
 * lists to ImageWriter in one call, with ending signals held back meanwhile. A failure returns
 * early with its reason in error, before ok and pages are set.
 */
#include "stillfiles.h"

#include "imagewriter.h"
#include "pictureinput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace foliumstill {

namespace {

QString text(const std::string& bytes)
{
    // Names that are not UTF-8 still come out as JSON text (their stray bytes as U+FFFD).
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

// Signals that would end the program wait while files are put in place, so that an
// interrupted run leaves a picture's pages whole or not at all.
class HeldSignals
{
public:
    HeldSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
            sigaddset(&set, s);
        // Keeps the caller's mask in m_old for the destructor to restore; a signal that came in
        // between is delivered then, not lost.
        pthread_sigmask(SIG_BLOCK, &set, &m_old);
    }
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t m_old;
};

} // namespace

// In book mode scans/p7.jpg with two pages gives p7-1.png and p7-2.png in dir. Otherwise no number
// is added, so only a count of 1 gives distinct names.
std::vector<std::string> pageNames(const std::string& dir, const std::string& picture, const std::string& type,
                                   bool book, size_t count)
{
    const std::string stem = std::filesystem::path(picture).stem().string();
    const std::string base = (dir.empty() || dir.back() == '/' ? dir : dir + "/") + stem;
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
        names.push_back(book ? base + "-" + std::to_string(i + 1) + "." + type : base + "." + type);
    return names;
}

Outcome process(const std::string& picture, const lensel::StillOptions& options, const std::string& dir,
                const std::string& type)
{
    Outcome out;
    std::string error;
    const cv::Mat rgb = pagedetect::readPicture(picture, error);
    if (rgb.empty()) {
        out.error = error;
        return out;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::vector<cv::Mat> pages = lensel::StillProcessor::pages(rgb, options);
    const std::vector<std::string> names = pageNames(dir, picture, type, options.book, pages.size());
    for (const std::string& name : names) {
        std::error_code e;
        // symlink_status() looks at a link itself, so even one that points nowhere counts as a
        // file in the way.
        if (std::filesystem::exists(std::filesystem::symlink_status(name, e))) {
            out.error = name + " is there already; it is not replaced";
            return out;
        }
    }
    int64_t rc = 0;
    {
        const HeldSignals held;
        rc = lensel::ImageWriter::writeAll(names, pages, options.colour, false);
    }
    if (rc != 0) {
        // EEXIST covers a file that appeared after the check above.
        out.error = "cannot write " + names.front() + (names.size() > 1 ? " and the pages after it" : "") + ": "
            + (errno == EEXIST ? std::string("a file of that name is there already") : std::strerror(errno));
        return out;
    }
    // Covers processing and writing, not the reading before it.
    out.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    out.ok = true;
    out.pages = names;
    return out;
}

std::string jsonLine(const std::string& picture, const Outcome& outcome)
{
    QJsonObject line;
    line.insert("file", text(picture));
    QJsonArray pages;
    for (const std::string& p : outcome.pages)
        pages.append(text(p));
    line.insert("pages", pages);
    line.insert("ms", std::round(outcome.ms * 10) / 10);
    return QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace foliumstill
