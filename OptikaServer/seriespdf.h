#ifndef SERIESPDF_H
#define SERIESPDF_H

#include "dispatcher.h"
#include "pdfexporter.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <memory>

namespace pdfexport {
class PdfExportJob;
}

// One series.pdf of a page: the captures made into a PDF in a temporary folder on the
// export's own thread (PdfExportJob, as the thumbnail list's menu runs it), its
// progress told as the request's progress events, stopped by a cancel, and answered
// with the file. Deletes itself once it has answered; the folder and the file go with
// it, and a parent that goes first cancels the export. GUI thread only.
class SeriesPdf : public QObject
{
    Q_OBJECT
public:
    struct Page
    {
        qint64 id;
        QString path;
    };
    // Starts at once; options: what the page asked for (not the pictures nor the output).
    SeriesPdf(protocol::Call call, QVector<Page> pages, pdfexport::ExportRequest options, QObject* parent);
    ~SeriesPdf() override; // a running export is cancelled and waited for

    // The reply's "pdf" for a written export: ids for the paths it names.
    static protocol::Json describe(const pdfexport::ExportResult& result, const QVector<Page>& pages, qint64 size);
    // The error a failed or cancelled export answers with, and its words.
    static std::pair<protocol::Error, std::string> failure(const pdfexport::ExportResult& result);

    // The file's name in the reply.
    static constexpr const char* kFileName = "document.pdf";
    // The largest PDF a reply carries (in memory whole, and as Base64 a third more).
    static constexpr qint64 kMaxBytes = qint64(1) << 30;

private:
    void answered();
    void progressed(const pdfexport::ExportProgress& progress);
    void finished(const pdfexport::ExportResult& result);

    protocol::Call m_call;
    QVector<Page> m_pages;
    pdfexport::ExportRequest m_request;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<pdfexport::PdfExportJob> m_job;
    double m_fraction = 0; // the share told last: the page sees it only grow
};

#endif // SERIESPDF_H
