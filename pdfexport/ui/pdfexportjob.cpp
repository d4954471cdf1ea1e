#include "pdfexportjob.h"

#include "pdfengine.h"

#include <QThread>

namespace pdfexport {

PdfExportJob::PdfExportJob(QObject* parent)
    : QObject(parent)
{
}

PdfExportJob::~PdfExportJob()
{
    if (m_thread) {
        m_cancel.cancel();
        m_thread->wait();
    }
}

bool PdfExportJob::running() const
{
    return m_running;
}

void PdfExportJob::cancel()
{
    m_cancel.cancel(); // the CancelToken's flag is the whole hand-over
}

void PdfExportJob::start(const ExportRequest& request)
{
    if (m_thread)
        return; // one export per job
    m_running = true;
    m_thread.reset(QThread::create([this, request] {
        const ExportResult result = PdfEngine::run(
            request,
            [this](const ExportProgress& p) {
                // progressQueue: one queued call per report carries the numbers, by
                // value, to the job's thread; dropped if the job is gone by then (see
                // docs/threads.md).
                QMetaObject::invokeMethod(
                    this, [this, p] { emit progressed(p); }, Qt::QueuedConnection);
            },
            m_cancel);
        // resultQueue: the result travels by value in one queued call as well.
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                m_running = false;
                emit finished(result);
            },
            Qt::QueuedConnection);
    }));
    m_thread->setObjectName(QStringLiteral("pdf export"));
    m_thread->start();
}

} // namespace pdfexport
