// folium-still: picture files through the still processing of a capture.
//   folium-still [--crop] [--book] [--rotate N] [--enhance] [--type jpg|bmp|tif|png] -o DIR IMAGE...
#include "stillfiles.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <opencv2/core/utils/logger.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

const char* const kUsage
    = "usage: folium-still [--crop] [--book] [--rotate N] [--enhance] [--type jpg|bmp|tif|png] -o DIR IMAGE...\n"
      "Runs each picture through the still processing of a capture and writes the result into DIR:\n"
      "  --crop      cut out the page found in it, its perspective corrected\n"
      "  --book      book mode: an open book's left and right page, each cut at the gutter and\n"
      "              flattened, fingers over the margins taken out (NAME-1, NAME-2; a single page NAME-1)\n"
      "  --rotate N  turn clockwise by N degrees (a multiple of 90)\n"
      "  --enhance   document optimisation: even lighting, white paper, dark sharp text\n"
      "  --type T    the files' type: jpg (the default), bmp, tif or png\n"
      "  -o DIR      the folder for the results (made if it is missing); a file already there is\n"
      "              not replaced\n"
      "Prints one JSON line per picture: {\"file\", \"ms\", \"pages\": [the files written]}. A picture\n"
      "that cannot be read or whose pages cannot be written is named on standard error, and the\n"
      "status is 1 (2 for a wrong command line); its pages are written all or none.\n";

// Returns the status for main() to end with: 2 marks a wrong command line, while 1 is kept for
// pictures that failed.
int usageError(const QString& problem)
{
    if (!problem.isEmpty())
        std::fprintf(stderr, "folium-still: %s\n", problem.toLocal8Bit().constData());
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

// Checks the whole command line before it makes the folder or reads a picture, so a mistyped
// option leaves nothing behind. After that each picture stands for itself: a failure is told and
// remembered in the status, and the next one is processed.
int main(int argc, char** argv)
{
    // Our own messages only: OpenCV's loader would add a warning of its own per bad file.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("folium-still"));
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") },
                                  QStringLiteral("Shows what the program does."));
    const QCommandLineOption crop(QStringLiteral("crop"), QStringLiteral("Cuts out the page."));
    const QCommandLineOption book(QStringLiteral("book"), QStringLiteral("Book mode."));
    const QCommandLineOption rotate(QStringLiteral("rotate"), QStringLiteral("Turns clockwise."), QStringLiteral("N"));
    const QCommandLineOption enhance(QStringLiteral("enhance"), QStringLiteral("Document optimisation."));
    // The default makes value() return "jpg" when the option is not given, so the check of the
    // type below needs no case of its own.
    const QCommandLineOption type(QStringLiteral("type"), QStringLiteral("The files' type."), QStringLiteral("T"),
                                  QStringLiteral("jpg"));
    const QCommandLineOption out(QStringLiteral("o"), QStringLiteral("The folder for the results."),
                                 QStringLiteral("DIR"));
    parser.addOptions({ help, crop, book, rotate, enhance, type, out });
    // parse() leaves the reporting to the program; process() would print and exit by itself, past
    // usageError().
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    // Looked at before the required options, so --help works without -o or a picture.
    if (parser.isSet(help)) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    lensel::StillOptions options;
    options.crop = parser.isSet(crop);
    options.book = parser.isSet(book);
    // As a capture in book mode asks for it.
    options.removeFingers = options.book;
    options.enhance = parser.isSet(enhance);
    if (parser.isSet(rotate)) {
        bool number = false;
        // number turns false for text that is not a whole number or does not fit an int; the 0
        // returned then must not pass for a valid angle.
        const int degrees = parser.value(rotate).toInt(&number);
        if (!number || degrees % 90 != 0)
            return usageError(
                QStringLiteral("--rotate needs a multiple of 90 degrees, not \"%1\"").arg(parser.value(rotate)));
        // Brings the angle into 0 to 3 quarter turns. The remainder keeps the sign of its left
        // side in C++, hence the added 4: -90 gives -1, then 3, while 450 gives 5, then 1, then 5
        // and 1 again.
        options.quarterTurns = ((degrees / 90) % 4 + 4) % 4;
    }
    // Lower case lets "JPG" pass, and the lowered form is also the ending that the written files
    // get.
    const QString kind = parser.value(type).toLower();
    if (kind != "jpg" && kind != "bmp" && kind != "tif" && kind != "png")
        return usageError(QStringLiteral("--type is jpg, bmp, tif or png, not \"%1\"").arg(parser.value(type)));
    // An empty folder name is refused as well, since pageNames() would turn it into names in the
    // current folder.
    if (!parser.isSet(out) || parser.value(out).isEmpty())
        return usageError(QStringLiteral("-o DIR names the folder for the results"));
    const QStringList pictures = parser.positionalArguments();
    if (pictures.isEmpty())
        return usageError(QStringLiteral("no picture given"));

    const std::string dir = QFile::encodeName(parser.value(out)).toStdString();
    std::error_code e;
    std::filesystem::create_directories(dir, e);
    // Asks for the folder itself rather than trusting the error code: it may have been there
    // already, or the path may name something else. The code only adds the system's reason, if
    // there is one.
    if (!std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "folium-still: cannot make the folder %s%s%s\n", dir.c_str(), e ? ": " : "",
                     e ? e.message().c_str() : "");
        return 2;
    }
    int status = 0;
    for (const QString& p : pictures) {
        const std::string picture = QFile::encodeName(p).toStdString(); // the bytes given, whatever the locale
        // The same options serve all pictures; only the input name changes from one call to the
        // next.
        const foliumstill::Outcome done = foliumstill::process(picture, options, dir, kind.toStdString());
        if (!done.ok) {
            std::fprintf(stderr, "folium-still: %s\n", done.error.c_str());
            status = 1;
            continue;
        }
        std::printf("%s\n", foliumstill::jsonLine(picture, done).c_str());
        // Sends the line out at once, so that a program reading from a pipe can follow the run
        // picture by picture.
        std::fflush(stdout);
    }
    return status;
}
