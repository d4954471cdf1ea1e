#ifndef PDFEXPORT_PDFPROGRESSDIALOG_H
#define PDFEXPORT_PDFPROGRESSDIALOG_H

#include "pdfexporter.h"

#include <QProgressDialog>

namespace pdfexport {

// Page N of M while an export runs, with a cancel button. Not modal: the window it
// belongs to stays in use (its live picture keeps running).
class PdfProgressDialog : public QProgressDialog
{
    Q_OBJECT
public:
    explicit PdfProgressDialog(int pages, bool searchable, QWidget* parent);

    static QString label(const ExportProgress& progress);

public slots:
    void showProgress(const pdfexport::ExportProgress& progress);

private:
    void onCancel();

    bool m_cancelling = false;
};

} // namespace pdfexport

#endif // PDFEXPORT_PDFPROGRESSDIALOG_H
