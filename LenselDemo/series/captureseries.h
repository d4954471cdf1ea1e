#ifndef CAPTURESERIES_H
#define CAPTURESERIES_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

class QStandardItemModel;
class QStandardItem;

// The series of captures as the thumbnail list shows it: the window's list model and
// its path list (row r of the one is entry r of the other) kept in step while captures
// are deleted, moved, retaken or cleared. Each capture gets an id that names it while
// the program runs (kept in the row under kIdRole), whatever its place. Upload and PDF
// export read the list, so they take the series in the order shown. Says every change
// by a signal, whoever made it. GUI thread only.
class CaptureSeries : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPathRole = 0x0101; // Qt::UserRole + 1: the row's PicItemData
    static constexpr int kIdRole = 0x0102; // Qt::UserRole + 2: its id

    // Watches model and paths from now on; both belong to the window.
    CaptureSeries(QStandardItemModel* model, QStringList* paths, QObject* parent = nullptr);

    int count() const;
    qint64 idAt(int row) const; // 0 for a row that is not there
    int rowOf(qint64 id) const; // -1 when not in the series
    QString pathAt(int row) const;
    QVector<qint64> ids() const;
    QStringList paths() const; // the files in series order

    // Moves the files of these captures to the desktop's trash and takes them out of
    // the series, in this order. A file that is gone already is only taken out. Stops at
    // the first file that cannot be moved to the trash: it stays, with its capture.
    struct Trashed
    {
        QVector<qint64> removed;
        qint64 failed = 0; // the capture whose file stayed, or 0
    };
    Trashed trash(const QVector<qint64>& ids);
    // Puts the capture at row `to` (0 .. count-1); false when it or `to` is not there.
    bool move(qint64 id, int to);
    // Empties the list; the files stay. The ids that were in it.
    QVector<qint64> clear();

    // Retake: the next still takes the place of this capture, whose file goes to the
    // trash (or stays, where it cannot); 0 disarms.
    void armRetake(qint64 id);
    qint64 retakeTarget() const { return m_retake; }
    // For the still just taken: puts it in the armed capture's place and says so; false
    // when nothing is armed (the still is to be appended as usual).
    bool replaceArmed(const QString& path);

    // The path list mirrors the model while it has as many entries; an upload empties it
    // on its own (web mode), and then only the model is edited.
    bool pathsInStep() const;

signals:
    void captured(qint64 id, int row);
    void removed(const QVector<qint64>& ids, bool trashed);
    void moved(qint64 id, int from, int to);
    void retakeArmed(qint64 id); // 0: disarmed

private:
    void onRowsInserted(int first, int last);
    void onAboutToReset();
    void onRowsAboutToBeRemoved(int first, int last);
    void onRemoved();
    qint64 assignId(QStandardItem* item);
    void removeRowAt(int row);

    QStandardItemModel* m_model;
    QStringList* m_paths;
    qint64 m_nextId = 1;
    qint64 m_retake = 0;
    bool m_editing = false; // our own edits: no second report from the model's signals
    QVector<qint64> m_leaving; // ids of rows others remove, reported once they are gone
};

#endif // CAPTURESERIES_H
