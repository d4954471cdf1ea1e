#ifndef PDFEXPORT_PDFEXPORTJOB_H
#define PDFEXPORT_PDFEXPORTJOB_H

#include "canceltoken.h"
#include "pdfexporter.h"

#include <QObject>

#include <memory>

class QThread;

namespace pdfexport {

// One export on a thread of its own, so that the GUI thread never waits for it. Its
// signals arrive on the thread the job lives on (the GUI thread). One export per job.
class PdfExportJob : public QObject
{
    Q_OBJECT
public:
    explicit PdfExportJob(QObject* parent = nullptr);
    ~PdfExportJob() override; // cancels and waits for the thread

    void start(const ExportRequest& request);
    bool running() const;
    // From the GUI thread, at any time; the export stops soon and leaves no file.
    void cancel();

signals:
    void progressed(const pdfexport::ExportProgress& progress);
    void finished(const pdfexport::ExportResult& result);

private:
    CancelToken m_cancel;
    std::unique_ptr<QThread> m_thread;
    bool m_running = false;
};

} // namespace pdfexport

#endif // PDFEXPORT_PDFEXPORTJOB_H
