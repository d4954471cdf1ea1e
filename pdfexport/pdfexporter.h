#ifndef PDFEXPORT_PDFEXPORTER_H
#define PDFEXPORT_PDFEXPORTER_H

#include "pagebitmap.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace pdfexport {

class CancelToken;

struct ExportRequest
{
    QStringList pictures; // one page each, in this order
    QString output; // the PDF file; replaced only once the new one is whole
    bool searchable = false; // recognise the text and lay it over each page
    QString languages = QStringLiteral("chi_sim+eng");
    // Languages whose data is not installed: the export fails, naming the installed
    // ones (true), or goes on with those there are, without a text layer if none is
    // (false).
    bool requireLanguages = false;
    // Pages with no ink (a measure of dark pixels on the paper-evened page, keeping a
    // page with one short line) are left out and named.
    bool skipBlank = false;
    // Searchable: each page is turned to read upright (its picture's bytes unchanged).
    bool uprightPages = true;
    // PDF/A (ISO 19005, level B), for archives; false: a plain PDF.
    bool pdfa = true;
    // Colour pages as they are, grey (8-bit JPEG) or black and white (CCITT Group 4).
    imaging::ColourMode colour = imaging::ColourMode::Colour;
    // Pictures that are gone or unreadable: skipped and named (true), or the export
    // fails before anything is written (false).
    bool skipUnreadable = true;
    // Recognition threads; 0: every core the process may use (and a lone page may then
    // use Tesseract's own threads as well).
    int threads = 0;
};

struct ExportProgress
{
    enum class Stage
    {
        Recognising,
        Writing
    };
    Stage stage;
    int done; // pages finished in this stage
    int total;
    // The whole export's share done, 0 to 1: recognition moves it page by page as
    // each page's words are read (most of a searchable export), writing the rest.
    double fraction = 0;
};

struct SkippedPicture
{
    enum class Reason
    {
        Missing,
        Unreadable
    };
    QString path;
    Reason reason;
};

struct ExportResult
{
    enum class Status
    {
        Written,
        Cancelled,
        Failed
    };
    enum class Failure
    {
        None,
        NoPictures, // nothing left to export
        BadLanguages, // not a list of language codes
        UnknownLanguages, // requireLanguages: detail names those installed
        NoTextFont, // the text layer's font is not in the engine's data folder (detail)
        PictureUnreadable, // failedPath, detail
        OutputUnwritable, // the output cannot be made: detail says why
        WriteFailed // writing stopped halfway (disk full, ...): detail
    };
    Status status = Status::Failed;
    Failure failure = Failure::None;
    QString failedPath;
    QString detail;
    int pages = 0;
    QVector<SkippedPicture> skipped;
    QStringList blankPages; // left out as blank (skipBlank)
    // Searchable export: languages whose data is not installed; when none is, the
    // pages have no text layer (textLayer false).
    QStringList missingLanguages;
    bool textLayer = false;
};

// The whole export, on the calling thread (text recognition on threads of its own).
// Progress may be reported from any of the export's threads, one call at a time.
class PdfExporter
{
public:
    using ProgressFn = std::function<void(const ExportProgress&)>;
    static ExportResult run(const ExportRequest& request, const ProgressFn& progress, const CancelToken& cancel);
    // The cores this process may run on.
    static int usableCores();
};

} // namespace pdfexport

#endif // PDFEXPORT_PDFEXPORTER_H
