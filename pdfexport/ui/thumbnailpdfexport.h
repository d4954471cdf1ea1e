#ifndef PDFEXPORT_THUMBNAILPDFEXPORT_H
#define PDFEXPORT_THUMBNAILPDFEXPORT_H

#include "pdfexporter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAbstractItemView;
class QAction;
class QFileDialog;
class QMessageBox;
class QWidget;
class QModelIndex;

namespace pdfexport {

class PdfExportJob;
class PdfProgressDialog;

// The thumbnail list's context menu (right click or the Menu key): the selected
// captures, or all of them in list order, into one PDF, plain or searchable. Asks for
// the file name, runs the export on a worker with a progress dialog, and says at the
// end what it made and what it skipped.
class ThumbnailPdfExport : public QObject
{
    Q_OBJECT
public:
    // pathOf: the picture file of a row of the view's model.
    using PathOf = std::function<QString(const QModelIndex&)>;
    ThumbnailPdfExport(QAbstractItemView* view, PathOf pathOf);

    QAction* exportAction() const { return m_plain; }
    QAction* searchableAction() const { return m_searchable; }
    // Checkable: leave out pages with nothing on them (kept while the program runs).
    QAction* skipBlankAction() const { return m_skipBlank; }
    // Where each export takes its colour mode (the settings' choice); colour without one.
    using ColourSource = std::function<imaging::ColourMode()>;
    void setColourSource(ColourSource source) { m_colourSource = std::move(source); }
    // Entries of others shown first in the menu (the series' delete and retake).
    void setLeadingActions(QList<QAction*> actions) { m_leading = std::move(actions); }
    // The pictures an export would take now.
    QStringList pictures() const;
    // The message shown when an export has ended.
    static QString completionText(const ExportResult& result, const QString& output);

signals:
    void exportEnded(const pdfexport::ExportResult& result);
    // The progress dialog of an export that starts: the owner may pass its own keys on
    // to it (the capture keys go on capturing while it has the focus).
    void progressShown(QWidget* dialog);

private:
    void showMenu(const QPoint& pos);
    void askForFile(bool searchable);
    void startExport(const QString& output, bool searchable);
    void onFinished(const ExportResult& result, const QString& output);

    QAbstractItemView* m_view;
    PathOf m_pathOf;
    QAction* m_plain;
    QAction* m_searchable;
    QAction* m_skipBlank;
    ColourSource m_colourSource;
    QList<QAction*> m_leading;
    QStringList m_pending; // the pictures chosen when the menu was used
    QPointer<PdfExportJob> m_job;
    QPointer<PdfProgressDialog> m_progress;
};

} // namespace pdfexport

#endif // PDFEXPORT_THUMBNAILPDFEXPORT_H
