/*
 * Puts PDF export into the context menu of an item view and carries it through to the closing
 * message. A menu action takes the list of pictures into m_pending and opens a save dialog; the
 * chosen file leads to startExport, which builds the request and ties a job to a progress dialog;
 * onFinished takes both down and reports. The menu, the dialogs and the job all return to the
 * event loop at once, so each step picks up in a signal. m_job doubles as the busy flag: while it
 * is set, no other export starts.
 */
#include "thumbnailpdfexport.h"

#include "documentname.h"
#include "pdfexportjob.h"
#include "pdfprogressdialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>

#include <algorithm>

namespace pdfexport {

namespace {

// File names without folders, for one reason at a time, because completionText gives missing and
// unreadable pictures separate lines.
QStringList names(const QVector<SkippedPicture>& skipped, SkippedPicture::Reason reason)
{
    QStringList out;
    for (const SkippedPicture& s : skipped) {
        if (s.reason == reason)
            out << QFileInfo(s.path).fileName();
    }
    return out;
}

// The detail means something different in each case: the languages as given, a font, or a reason
// in words. OutputUnwritable also arrives when PdfEngine cannot load the export module; its detail
// then holds the loader's message.
QString failureText(const ExportResult& r)
{
    using F = ExportResult::Failure;
    switch (r.failure) {
    case F::NoPictures:
        return QStringLiteral("没有可导出的图片。");
    case F::BadLanguages:
        return QStringLiteral("文字识别语言无效：%1").arg(r.detail);
    case F::UnknownLanguages:
        return QStringLiteral("缺少文字识别语言数据：%1。").arg(r.missingLanguages.join(QStringLiteral("、")));
    case F::NoTextFont:
        return QStringLiteral("缺少文字层字体 %1。").arg(r.detail);
    case F::PictureUnreadable:
        return QStringLiteral("无法读取图片 %1（%2）。").arg(QFileInfo(r.failedPath).fileName(), r.detail);
    case F::OutputUnwritable:
        return QStringLiteral("无法写入 %1（%2）。").arg(r.failedPath, r.detail);
    case F::WriteFailed:
        return QStringLiteral("写入 %1 时出错（%2），未生成文件。").arg(r.failedPath, r.detail);
    case F::None:
        break;
    }
    // Reached for None, so a failure without a stated cause still gets a sentence.
    return QStringLiteral("导出失败。");
}

} // namespace

// The view is also the parent, so this object does not outlive the m_view it works on. The actions
// belong to this object rather than to a menu: they survive each menu, and the check mark of
// m_skipBlank is kept from one to the next.
ThumbnailPdfExport::ThumbnailPdfExport(QAbstractItemView* view, PathOf pathOf)
    : QObject(view)
    , m_view(view)
    , m_pathOf(std::move(pathOf))
    , m_plain(new QAction(QStringLiteral("导出PDF"), this))
    , m_searchable(new QAction(QStringLiteral("导出可搜索PDF"), this))
    , m_skipBlank(new QAction(QStringLiteral("略去空白页"), this))
{
    m_skipBlank->setObjectName(QStringLiteral("skipBlankPagesAction"));
    m_skipBlank->setCheckable(true);
    m_plain->setObjectName(QStringLiteral("exportPdfAction"));
    m_searchable->setObjectName(QStringLiteral("exportSearchablePdfAction"));
    // The Menu key comes as a context menu event too, with the position in the view.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &ThumbnailPdfExport::showMenu);
    connect(m_plain, &QAction::triggered, this, [this] { askForFile(false); });
    connect(m_searchable, &QAction::triggered, this, [this] { askForFile(true); });
}

// The selected pictures, or every row of the model when nothing is selected. Items for which
// m_pathOf gives an empty path are left out, so the list can be empty even when the view has rows.
QStringList ThumbnailPdfExport::pictures() const
{
    const QAbstractItemModel* model = m_view->model();
    if (!model)
        return {};
    // A view has no selection model before it is given a model, hence the test.
    QModelIndexList rows = m_view->selectionModel() ? m_view->selectionModel()->selectedIndexes() : QModelIndexList();
    if (rows.isEmpty()) {
        for (int r = 0; r < model->rowCount(); ++r)
            rows << model->index(r, 0);
    }
    // The selection comes in no promised order, and this order becomes the page order: rows 5 and
    // 2 are exported as 2, then 5.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList paths;
    for (const QModelIndex& index : rows) {
        const QString path = m_pathOf(index);
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

// Builds a new menu each time, which deletes itself on closing. The enabled states are set here,
// just before showing, and are not updated while the menu is open.
void ThumbnailPdfExport::showMenu(const QPoint& pos)
{
    auto* menu = new QMenu(m_view);
    menu->setObjectName(QStringLiteral("thumbnailMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool any = m_view->model() && m_view->model()->rowCount() > 0;
    const bool idle = !m_job;
    m_plain->setEnabled(any && idle);
    m_searchable->setEnabled(any && idle);
    if (!m_leading.isEmpty()) {
        menu->addActions(m_leading);
        menu->addSeparator();
    }
    menu->addAction(m_plain);
    menu->addAction(m_searchable);
    menu->addSeparator();
    // Stays enabled during an export: startExport reads it once into the request, so a change then
    // counts for the next one.
    menu->addAction(m_skipBlank);
    // popup returns at once, where exec would hold up the caller until the menu closes.
    menu->popup(m_view->viewport()->mapToGlobal(pos));
}

// Fixes the list of pictures before the dialog opens, so a selection changed afterwards does not
// alter what is exported.
void ThumbnailPdfExport::askForFile(bool searchable)
{
    m_pending = pictures();
    if (m_pending.isEmpty() || m_job)
        return;
    // Proposed beside the captures, under a name no file has yet.
    QString folder = QFileInfo(m_pending.first()).absolutePath();
    // The pictures' folder may be gone by now; the documents folder takes its place.
    if (!QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    auto* dialog = new QFileDialog(m_view->window(), searchable ? m_searchable->text() : m_plain->text());
    dialog->setObjectName(QStringLiteral("pdfSaveDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PDF (*.pdf)"));
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->setDirectory(folder);
    dialog->selectFile(DocumentName::firstFree(folder));
    // Emitted only when a file is accepted, so dismissing the dialog starts nothing. The choice of
    // searchable is captured by value, since this method has returned by then.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, searchable](const QString& file) { startExport(file, searchable); });
    dialog->open();
}

void ThumbnailPdfExport::startExport(const QString& output, bool searchable)
{
    // Checked again because time has passed since askForFile looked.
    if (m_job || m_pending.isEmpty())
        return;
    // The request is complete before the job sees it, and the job's thread works on a copy.
    // Without a colour source the mode is Colour. With 4 usable cores the export gets 3 threads,
    // with one core still 1.
    ExportRequest request;
    request.pictures = m_pending;
    request.output = output;
    request.searchable = searchable;
    request.skipBlank = m_skipBlank->isChecked();
    request.colour = m_colourSource ? m_colourSource() : imaging::ColourMode::Colour;
    // One core stays free for the live picture.
    request.threads = std::max(1, PdfExporter::usableCores() - 1);

    m_progress = new PdfProgressDialog(m_pending.size(), searchable, m_view->window());
    m_progress->setAttribute(Qt::WA_DeleteOnClose);
    m_job = new PdfExportJob(this);
    // The job reports on the thread it lives on, so the dialog can be updated directly. Everything
    // is connected before the job starts.
    connect(m_job, &PdfExportJob::progressed, m_progress, &PdfProgressDialog::showProgress);
    connect(m_progress, &QProgressDialog::canceled, m_job, &PdfExportJob::cancel);
    connect(m_job, &PdfExportJob::finished, this,
            [this, output](const ExportResult& result) { onFinished(result, output); });
    m_progress->show();
    emit progressShown(m_progress);
    m_job->start(request);
}

// Runs for success, failure and cancelling alike, and is where the progress dialog closes, as that
// dialog does not close itself.
void ThumbnailPdfExport::onFinished(const ExportResult& result, const QString& output)
{
    if (m_progress)
        m_progress->close();
    // Not deleted directly: this runs inside the job's own finished signal, and the job must live
    // until that call has unwound.
    m_job->deleteLater();
    // Cleared before exportEnded goes out, so a listener may find the next export possible.
    m_job = nullptr;
    const QString text = completionText(result, output);
    if (!text.isEmpty()) {
        auto* box = new QMessageBox(result.status == ExportResult::Status::Failed ? QMessageBox::Warning
                                                                                  : QMessageBox::Information,
                                    QStringLiteral("导出PDF"), text, QMessageBox::Ok, m_view->window());
        box->setObjectName(QStringLiteral("pdfDoneBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    emit exportEnded(result);
}

// One line for the outcome, then one for each kind of thing left out. A cancelled export gets a
// single word, whatever else the result holds.
QString ThumbnailPdfExport::completionText(const ExportResult& result, const QString& output)
{
    if (result.status == ExportResult::Status::Cancelled)
        return QStringLiteral("已取消");
    QStringList lines;
    // Pages are counted only for an export that went through; the notes below are added after a
    // failure as well.
    if (result.status == ExportResult::Status::Failed)
        lines << QStringLiteral("导出PDF失败：%1").arg(failureText(result));
    else
        lines << QStringLiteral("已导出 %1 页到 %2").arg(result.pages).arg(output);
    const QStringList missing = names(result.skipped, SkippedPicture::Reason::Missing);
    if (!missing.isEmpty())
        lines << QStringLiteral("以下图片文件已不存在，已跳过：%1").arg(missing.join(QStringLiteral("、")));
    QStringList blank;
    for (const QString& path : result.blankPages)
        blank << QFileInfo(path).fileName();
    if (!blank.isEmpty())
        lines << QStringLiteral("以下空白页已略去：%1").arg(blank.join(QStringLiteral("、")));
    const QStringList unreadable = names(result.skipped, SkippedPicture::Reason::Unreadable);
    if (!unreadable.isEmpty())
        lines << QStringLiteral("以下图片无法读取，已跳过：%1").arg(unreadable.join(QStringLiteral("、")));
    if (!result.missingLanguages.isEmpty()) {
        const QString langs = result.missingLanguages.join(QStringLiteral("、"));
        // With a text layer, only the text in the missing languages is lacking; without one, the
        // pages have no searchable text at all.
        lines << (result.textLayer ? QStringLiteral("缺少文字识别语言数据：%1，这些语言的文字未能识别。").arg(langs)
                                   : QStringLiteral("缺少文字识别语言数据：%1，页面没有可搜索的文字。").arg(langs));
    }
    return lines.join('\n');
}

} // namespace pdfexport
