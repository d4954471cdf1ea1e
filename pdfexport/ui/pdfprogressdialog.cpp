#include "pdfprogressdialog.h"

#include <QPushButton>

#include <algorithm>

namespace pdfexport {

PdfProgressDialog::PdfProgressDialog(int pages, bool searchable, QWidget* parent)
    : QProgressDialog(parent)
{
    setObjectName(QStringLiteral("pdfProgressDialog"));
    setWindowTitle(searchable ? QStringLiteral("正在导出可搜索PDF") : QStringLiteral("正在导出PDF"));
    setWindowModality(Qt::NonModal);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
    setMinimumWidth(360);
    // The whole export in thousandths, page by page as the words are read.
    setRange(0, 1000);
    setValue(0);
    // The button QProgressDialog makes, renamed: giving it another one adds a second
    // Escape shortcut to the first, and two are ambiguous, so Escape cancelled nothing.
    setCancelButtonText(QStringLiteral("取消"));
    if (auto* cancel = findChild<QPushButton*>()) {
        cancel->setObjectName(QStringLiteral("pdfCancelButton"));
        // Cancelling takes a click or Escape: a Space or Return meant for the capture
        // window must not stop the export.
        cancel->setFocusPolicy(Qt::NoFocus);
        cancel->setAutoDefault(false);
    }
    showProgress({ searchable ? ExportProgress::Stage::Recognising : ExportProgress::Stage::Writing, 0, pages });
    // QProgressDialog's own handling would hide it at once; it stays until the
    // export has stopped and reported.
    disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
    connect(this, &QProgressDialog::canceled, this, &PdfProgressDialog::onCancel);
}

QString PdfProgressDialog::label(const ExportProgress& progress)
{
    // The page being worked on, counted from 1.
    const int page = std::min(progress.done + 1, progress.total);
    const QString stage = progress.stage == ExportProgress::Stage::Recognising ? QStringLiteral("正在识别文字")
                                                                               : QStringLiteral("正在写入PDF");
    return QStringLiteral("%1：第 %2 页，共 %3 页").arg(stage).arg(page).arg(progress.total);
}

void PdfProgressDialog::showProgress(const ExportProgress& progress)
{
    if (m_cancelling)
        return;
    setLabelText(label(progress));
    setValue(std::max(value(), int(1000 * progress.fraction)));
}

void PdfProgressDialog::onCancel()
{
    m_cancelling = true;
    setLabelText(QStringLiteral("正在取消…"));
}

} // namespace pdfexport
