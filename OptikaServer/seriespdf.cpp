/*
 * Makes a PDF of a page's pictures and answers one request with its bytes. The constructor
 * prepares a temporary folder, completes the export request and starts the job, whose signals then
 * lead to progressed() and finished(). finished() reads the file into memory, removes the folder
 * and sends either the reply or an error. Each of these ends goes through answered(), which
 * unhooks the cancel and schedules deletion.
 */
#include "seriespdf.h"

#include "pdfexportjob.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>

using pdfexport::ExportProgress;
using pdfexport::ExportResult;
using protocol::Error;
using protocol::Json;

SeriesPdf::SeriesPdf(protocol::Call call, QVector<Page> pages, pdfexport::ExportRequest options, QObject* parent)
    : QObject(parent)
    , m_call(std::move(call))
    , m_pages(std::move(pages))
    , m_request(std::move(options))
{
    // Empty when TMPDIR names no folder: then not the working folder instead.
    const QString temp = QDir::tempPath();
    // m_folder stays null without a temporary path, and is set but invalid when the folder could
    // not be made. The error below tells these two cases apart.
    if (!temp.isEmpty())
        m_folder = std::make_unique<QTemporaryDir>(QDir(temp).filePath(QStringLiteral("folium-pdf-XXXXXX")));
    if (!m_folder || !m_folder->isValid()) {
        const QByteArray named = qgetenv("TMPDIR");
        m_call.fail(Error::PdfFailed,
                    "no temporary folder for the PDF: "
                        + (m_folder ? m_folder->errorString().toStdString()
                                    : "TMPDIR " + named.toStdString() + " is no folder"));
        // The constructor is still running, so deletion is left to the event loop. The caller gets
        // a valid object that has already answered and has no job.
        answered();
        return;
    }
    m_request.pictures.clear();
    for (const Page& page : m_pages)
        m_request.pictures << page.path;
    m_request.output = m_folder->filePath(QLatin1String(kFileName));
    m_job = std::make_unique<pdfexport::PdfExportJob>();
    // Connected before start(), so that no early signal of the job is missed.
    connect(m_job.get(), &pdfexport::PdfExportJob::progressed, this, &SeriesPdf::progressed);
    connect(m_job.get(), &pdfexport::PdfExportJob::finished, this, &SeriesPdf::finished);
    // The cancel's flag is the whole hand-over to the export's thread (docs/threads.md).
    pdfexport::PdfExportJob* job = m_job.get();
    m_call.onCancel([job] { job->cancel(); });
    m_job->start(m_request);
}

// Members go in reverse order of declaration: m_job ends before m_folder removes the directory the
// export writes to. Defined here because the header knows PdfExportJob only by name.
SeriesPdf::~SeriesPdf() = default; // the job's own end cancels and waits

void SeriesPdf::answered()
{
    // The cancel callback holds a bare pointer to the job, which dies with this object, so it is
    // taken back first.
    m_call.onCancel(nullptr);
    deleteLater();
}

void SeriesPdf::progressed(const ExportProgress& progress)
{
    // The last share told is the lower bound: after 0.6, a report of 0.4 is told as 0.6, and one
    // of 1.2 as 1.0. m_fraction itself stays within 0 and 1, which keeps the bounds in order.
    m_fraction = std::clamp(progress.fraction, m_fraction, 1.0);
    m_call.progress({ { "stage", progress.stage == ExportProgress::Stage::Recognising ? "recognise" : "write" },
                      { "done", progress.done },
                      { "total", progress.total },
                      { "fraction", m_fraction } });
}

void SeriesPdf::finished(const ExportResult& result)
{
    if (result.status != ExportResult::Status::Written) {
        m_folder.reset(); // gone before the page hears of it
        const auto [error, words] = failure(result);
        m_call.fail(error, words);
        return answered();
    }
    QFile file(m_request.output);
    const qint64 size = file.size();
    // A file over the limit is not opened, so opened is false for it too. That is why the size is
    // tested before opened below.
    const bool opened = size <= kMaxBytes && file.open(QIODevice::ReadOnly);
    // Taken before close(), which can clear the error text.
    const QString why = file.errorString();
    const QByteArray bytes = opened ? file.readAll() : QByteArray();
    file.close();
    m_folder.reset(); // the file and its folder not kept a moment longer than needed
    // Exactly 1 GiB still passes. The shift by 20 turns bytes into whole MiB: 1610612736 bytes are
    // told as 1536 MiB against 1024.
    if (size > kMaxBytes) {
        m_call.fail(Error::PdfFailed,
                    "the PDF has " + std::to_string(size >> 20) + " MiB, more than the "
                        + std::to_string(kMaxBytes >> 20) + " MiB a reply carries: make it of fewer pages, or in grey");
        return answered();
    }
    if (!opened) {
        m_call.fail(Error::PdfFailed, "the PDF made cannot be read: " + why.toStdString());
        return answered();
    }
    // The string is built with an explicit length, as a PDF may contain zero bytes.
    m_call.reply({ { "pdf", describe(result, m_pages, bytes.size()) } },
                 { "application/pdf", kFileName, std::string(bytes.constData(), std::size_t(bytes.size())) });
    answered();
}

Json SeriesPdf::describe(const ExportResult& result, const QVector<Page>& pages, qint64 size)
{
    // The export names pictures by path, the page knows them by id. If two pages share a path the
    // later id stands for both, and a path not among the pages gives 0.
    QHash<QString, qint64> ids;
    for (const Page& page : pages)
        ids.insert(page.path, page.id);
    Json blank = Json::array();
    for (const QString& path : result.blankPages)
        blank.push_back(ids.value(path));
    Json skipped = Json::array();
    for (const pdfexport::SkippedPicture& picture : result.skipped)
        skipped.push_back(ids.value(picture.path));
    Json missing = Json::array();
    for (const QString& language : result.missingLanguages)
        missing.push_back(language.toStdString());
    return { { "pages", result.pages },
             { "name", kFileName },
             { "size", size },
             { "textLayer", result.textLayer },
             { "missingLanguages", missing },
             { "blankPages", blank },
             { "skipped", skipped } };
}

std::pair<Error, std::string> SeriesPdf::failure(const ExportResult& result)
{
    using Failure = ExportResult::Failure;
    // Tested before the failure code, so a cancel gets its own error whatever that code holds.
    if (result.status == ExportResult::Status::Cancelled)
        return { Error::Cancelled, "the PDF was cancelled" };
    const std::string detail = result.detail.toStdString();
    switch (result.failure) {
    case Failure::NoPictures:
        return { Error::EmptySeries, "every page was left out: blank, gone or unreadable" };
    case Failure::PictureUnreadable:
        return { Error::PdfFailed, "a picture cannot be read: " + result.failedPath.toStdString() + ": " + detail };
    case Failure::OutputUnwritable:
        return { Error::PdfFailed, "the PDF cannot be made: " + detail };
    case Failure::WriteFailed:
        return { Error::PdfFailed, "writing the PDF failed: " + detail };
    case Failure::NoTextFont:
        return { Error::PdfFailed, "the text layer's font is missing: " + detail };
    case Failure::BadLanguages:
    case Failure::UnknownLanguages:
        return { Error::PdfFailed, "the text recognition's languages: " + detail };
    // A failure without a reason falls through to the last return, which uses the detail or, if
    // that is empty, general words.
    case Failure::None:
        break;
    }
    return { Error::PdfFailed, detail.empty() ? std::string("the PDF could not be made") : detail };
}
