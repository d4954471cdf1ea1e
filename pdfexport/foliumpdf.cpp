// folium-pdf: the captured pictures as one PDF, optionally searchable; the same export
// as the capture window's.
#include "canceltoken.h"
#include "pdfexporter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace {

// A global because a signal handler gets no argument but the signal's number; null until main has
// its token.
pdfexport::CancelToken* g_cancel = nullptr;

void onInterrupt(int)
{
    // Only the flag: the export notices it, stops and leaves no file behind.
    if (g_cancel)
        g_cancel->cancel();
}

void say(const QString& line)
{
    // The line is passed as an argument, not as the format, so a percent sign in a path is printed
    // as it is.
    std::fprintf(stderr, "%s\n", qUtf8Printable(line));
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString failureText(const pdfexport::ExportResult& r)
{
    using F = pdfexport::ExportResult::Failure;
    // What detail holds depends on the failure: the rejected list, the installed languages, a
    // font's path or the reason a file failed.
    switch (r.failure) {
    case F::NoPictures:
        return QStringLiteral("no pictures to export");
    case F::BadLanguages:
        return QStringLiteral("not a list of language codes: \"%1\" (for example chi_sim+eng)").arg(r.detail);
    case F::UnknownLanguages:
        // The installed languages come joined by +, so "chi_sim+eng" is shown as "chi_sim, eng".
        // Splitting an empty string would give one empty name, hence the separate "none".
        return QStringLiteral("no recognition data for %1; installed: %2")
            .arg(r.missingLanguages.join(QStringLiteral(", ")),
                 r.detail.isEmpty() ? QStringLiteral("none") : r.detail.split('+').join(QStringLiteral(", ")));
    case F::NoTextFont:
        return QStringLiteral("the text layer's font is missing: %1").arg(shown(r.detail));
    case F::PictureUnreadable:
        // Both values go into one arg call, which fills the places in a single pass: a path
        // containing "%2" is not mistaken for the second place.
        return QStringLiteral("cannot read %1: %2").arg(shown(r.failedPath), r.detail);
    case F::OutputUnwritable:
        return QStringLiteral("cannot write %1: %2").arg(shown(r.failedPath), r.detail);
    case F::WriteFailed:
        return QStringLiteral("writing %1 failed: %2").arg(shown(r.failedPath), r.detail);
    // There is no default branch, so a compiler can warn when a new failure has no text here.
    case F::None:
        break;
    }
    return QStringLiteral("export failed");
}

} // namespace

int main(int argc, char* argv[])
{
    // qpdf holds each picture's stream in buffers of its own while it writes it, a few
    // megabytes a page: kept in the heap once freed, the next page's buffers reuse the
    // same memory instead of mapping (and faulting in) fresh pages each time. The heap
    // stays at the largest page's few buffers, whatever the page count.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // Free memory at the top of the heap goes back to the system only beyond 128 MiB (128 << 20
    // bytes). With a low limit the heap could shrink after one page and grow again for the next.
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // The core application needs no display; it must exist before its arguments are read below.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("folium-pdf"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Puts pictures (JPEG, PNG, BMP, TIFF) into one PDF, a page each."));
    parser.addHelpOption();
    const QCommandLineOption ocr(QStringLiteral("ocr"), QStringLiteral("Recognise the text and make it searchable."));
    const QCommandLineOption lang(QStringLiteral("lang"), QStringLiteral("Languages to recognise, joined by +."),
                                  QStringLiteral("languages"), QStringLiteral("chi_sim+eng"));
    const QCommandLineOption out(QStringList { QStringLiteral("o"), QStringLiteral("output") },
                                 QStringLiteral("The PDF file to write."), QStringLiteral("file"));
    const QCommandLineOption pdfa(QStringLiteral("pdfa"),
                                  QStringLiteral("Write PDF/A, for archives (ISO 19005-1, level B); the default."));
    const QCommandLineOption noPdfa(QStringLiteral("no-pdfa"), QStringLiteral("Write a plain PDF instead of PDF/A."));
    const QCommandLineOption colour(QStringLiteral("color"),
                                    QStringLiteral("Pages in colour (as they are), grey or black and white (bw)."),
                                    QStringLiteral("color|grey|bw"), QStringLiteral("color"));
    const QCommandLineOption noRotate(QStringLiteral("no-rotate"),
                                      QStringLiteral("With --ocr: leave pages turned as they were captured."));
    const QCommandLineOption skipBlank(QStringLiteral("skip-blank"),
                                       QStringLiteral("Leave out pages with nothing on them, and name them."));
    parser.addOptions({ ocr, lang, out, pdfa, noPdfa, colour, noRotate, skipBlank });
    parser.addPositionalArgument(QStringLiteral("pictures"), QStringLiteral("The pictures, in page order."),
                                 QStringLiteral("IMAGE..."));
    // parse, unlike process, neither prints nor exits by itself, so errors get this program's
    // prefix and exit code 2. In return, help has to be handled here.
    if (!parser.parse(QCoreApplication::arguments())) {
        say(QStringLiteral("folium-pdf: %1").arg(parser.errorText()));
        return 2;
    }
    // showHelp ends the process. It comes before the checks below, so --help works without an
    // output or pictures.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    // PDF/A is the default, so --pdfa changes nothing alone; it is looked at only to refuse the
    // contradiction.
    if (parser.isSet(pdfa) && parser.isSet(noPdfa)) {
        say(QStringLiteral("folium-pdf: --pdfa and --no-pdfa exclude each other"));
        return 2;
    }
    // Gives "color" when the option is absent. The comparison is exact, so "Grey" is refused.
    const QString mode = parser.value(colour);
    if (mode != QLatin1String("color") && mode != QLatin1String("grey") && mode != QLatin1String("bw")) {
        say(QStringLiteral("folium-pdf: --color takes color, grey or bw, not \"%1\"").arg(mode));
        return 2;
    }
    if (!parser.isSet(out) || parser.positionalArguments().isEmpty()) {
        say(QStringLiteral("usage: folium-pdf [--ocr] [--lang chi_sim+eng] [--color color|grey|bw] [--no-pdfa] "
                           "-o OUT.pdf IMAGE..."));
        return 2;
    }

    pdfexport::ExportRequest request;
    // The order on the command line is kept, as it is the page order.
    request.pictures = parser.positionalArguments();
    request.output = parser.value(out);
    request.searchable = parser.isSet(ocr);
    request.languages = parser.value(lang);
    // A script wants all of its pictures, and the languages it names, or an error.
    request.skipUnreadable = false;
    request.requireLanguages = true;
    request.pdfa = !parser.isSet(noPdfa);
    request.uprightPages = !parser.isSet(noRotate);
    request.skipBlank = parser.isSet(skipBlank);
    // The mode was checked above, so the last branch can only mean "color".
    request.colour = mode == QLatin1String("grey") ? imaging::ColourMode::Grey
        : mode == QLatin1String("bw")              ? imaging::ColourMode::BlackWhite
                                                   : imaging::ColourMode::Colour;

    pdfexport::CancelToken cancel;
    // Set before the handlers are installed, so that the first signal already finds the token.
    g_cancel = &cancel;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);

    // A progress line only for a person at a terminal; it is rewritten in place.
    const bool terminal = isatty(STDERR_FILENO);
    auto progress = [terminal](const pdfexport::ExportProgress& p) {
        if (!terminal)
            return;
        // Any stage other than recognising is shown as writing.
        const char* stage = p.stage == pdfexport::ExportProgress::Stage::Recognising ? "recognising" : "writing";
        // The page being worked on, counted from 1.
        std::fprintf(stderr, "\r%s page %d of %d (%d%%)   ", stage, std::min(p.done + 1, p.total), p.total,
                     int(100 * p.fraction));
        std::fflush(stderr);
    };
    const pdfexport::ExportResult result = pdfexport::PdfExporter::run(request, progress, cancel);
    // Back to the first column and erase to the end of the line, so the messages below do not run
    // into the progress text.
    if (terminal)
        std::fprintf(stderr, "\r\033[K");

    // Tested first, so a cancelled run reports neither blank pages nor a failure.
    if (result.status == pdfexport::ExportResult::Status::Cancelled) {
        say(QStringLiteral("folium-pdf: interrupted; nothing written"));
        // The shell's number for a program ended by SIGINT: 128 + 2.
        return 130;
    }
    // Reported before the failure test, so a run that fails still names the pages the result lists
    // as blank.
    QStringList blank;
    for (const QString& path : result.blankPages)
        blank << shown(path);
    if (!blank.isEmpty())
        say(QStringLiteral("folium-pdf: left out %1 blank page(s): %2")
                .arg(blank.size())
                .arg(blank.join(QStringLiteral(", "))));
    if (result.status == pdfexport::ExportResult::Status::Failed) {
        say(QStringLiteral("folium-pdf: %1").arg(failureText(result)));
        // Languages are part of the command line.
        using F = pdfexport::ExportResult::Failure;
        // 2 is what the argument errors above return too, so a script can tell a wrong command
        // line from an export that failed (1).
        return result.failure == F::BadLanguages || result.failure == F::UnknownLanguages ? 2 : 1;
    }
    // Only a notice: the exit code stays 0. The ending about the text layer is added only when the
    // result has none.
    if (!result.missingLanguages.isEmpty())
        say(QStringLiteral("folium-pdf: no recognition data for %1%2")
                .arg(result.missingLanguages.join(QStringLiteral(", ")),
                     result.textLayer ? QString() : QStringLiteral("; the pages have no text layer")));
    say(QStringLiteral("%1: %2 page(s)").arg(shown(request.output)).arg(result.pages));
    return 0;
}
