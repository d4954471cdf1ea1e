#include "captureseries.h"

#include "datatype.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStandardPaths>

#include <utility>

namespace {

PicItemData recordOf(const QStandardItem* item)
{
    return item ? item->data(CaptureSeries::kPathRole).value<PicItemData>() : PicItemData {};
}

// The desktop's trash. Qt 5.15 moves a file into "files/" below the current folder and
// says it succeeded when it can make no trash folder (a new account without
// ~/.local/share, a data folder that cannot be made): the home trash is made first, and
// a file that lands anywhere but in a trash folder goes back and counts as not trashed.
bool moveToTrash(const QString& path)
{
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    if (!QDir().mkpath(home + "/files") || !QDir().mkpath(home + "/info"))
        return false;
    QFile file(path);
    if (!file.moveToTrash())
        return false;
    const QString landed = file.fileName();
    if (QDir::isAbsolutePath(landed) && QFileInfo(landed).absolutePath().contains("Trash"))
        return true;
    QFile::rename(landed, path);
    return false;
}

// Edits of our own: the model's signals then tell nothing twice.
class Editing
{
public:
    explicit Editing(bool& flag)
        : m_flag(flag)
        , m_was(std::exchange(flag, true))
    {
    }
    ~Editing() { m_flag = m_was; }

private:
    bool& m_flag;
    bool m_was;
};

} // namespace

CaptureSeries::CaptureSeries(QStandardItemModel* model, QStringList* paths, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_paths(paths)
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        assignId(m_model->item(row));
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& where, int first, int last) {
        if (!where.isValid())
            onRowsInserted(first, last);
    });
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& where, int first, int last) {
                if (!where.isValid())
                    onRowsAboutToBeRemoved(first, last);
            });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CaptureSeries::onRemoved);
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &CaptureSeries::onAboutToReset);
    connect(m_model, &QAbstractItemModel::modelReset, this, &CaptureSeries::onRemoved);
}

int CaptureSeries::count() const
{
    return m_model->rowCount();
}

qint64 CaptureSeries::idAt(int row) const
{
    const QStandardItem* item = m_model->item(row);
    return item ? item->data(kIdRole).toLongLong() : 0;
}

int CaptureSeries::rowOf(qint64 id) const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (idAt(row) == id)
            return row;
    }
    return -1;
}

QString CaptureSeries::pathAt(int row) const
{
    return recordOf(m_model->item(row)).picPath;
}

QVector<qint64> CaptureSeries::ids() const
{
    QVector<qint64> out;
    for (int row = 0; row < m_model->rowCount(); ++row)
        out << idAt(row);
    return out;
}

QStringList CaptureSeries::paths() const
{
    QStringList out;
    for (int row = 0; row < m_model->rowCount(); ++row)
        out << pathAt(row);
    return out;
}

bool CaptureSeries::pathsInStep() const
{
    return m_paths && m_paths->size() == m_model->rowCount();
}

qint64 CaptureSeries::assignId(QStandardItem* item)
{
    if (!item)
        return 0;
    qint64 id = item->data(kIdRole).toLongLong();
    if (id == 0) {
        id = m_nextId++;
        item->setData(id, kIdRole);
    }
    return id;
}

void CaptureSeries::onRowsInserted(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        const qint64 id = assignId(m_model->item(row));
        if (!m_editing)
            emit captured(id, row);
    }
}

void CaptureSeries::onRowsAboutToBeRemoved(int first, int last)
{
    if (m_editing)
        return;
    for (int row = first; row <= last; ++row)
        m_leaving << idAt(row);
}

void CaptureSeries::onAboutToReset()
{
    if (!m_editing)
        m_leaving = ids();
}

void CaptureSeries::onRemoved()
{
    if (m_editing || m_leaving.isEmpty())
        return;
    const QVector<qint64> gone = std::exchange(m_leaving, {});
    if (gone.contains(m_retake))
        armRetake(0);
    emit removed(gone, false); // the bridge's clear at a page's open: the files stay
}

void CaptureSeries::removeRowAt(int row)
{
    const bool inStep = pathsInStep();
    Editing editing(m_editing);
    m_model->removeRow(row);
    if (inStep)
        m_paths->removeAt(row);
}

CaptureSeries::Trashed CaptureSeries::trash(const QVector<qint64>& ids)
{
    Trashed out;
    for (qint64 id : ids) {
        const int row = rowOf(id);
        if (row < 0)
            continue;
        const QString path = pathAt(row);
        // Nothing is lost by a slip: the file goes where the desktop can bring it back.
        if (!path.isEmpty() && QFileInfo::exists(path) && !moveToTrash(path)) {
            out.failed = id;
            break;
        }
        removeRowAt(row);
        out.removed << id;
        if (id == m_retake)
            armRetake(0);
    }
    if (!out.removed.isEmpty())
        emit removed(out.removed, true);
    return out;
}

bool CaptureSeries::move(qint64 id, int to)
{
    const int from = rowOf(id);
    if (from < 0 || to < 0 || to >= count())
        return false;
    if (from == to)
        return true;
    // The rows keep their items: their data shifts by one between from and to, so that
    // no thumbnail leaves the cache and only those rows repaint.
    const int step = to > from ? 1 : -1;
    const QVariant movingRecord = m_model->item(from)->data(kPathRole);
    const QVariant movingId = m_model->item(from)->data(kIdRole);
    const bool inStep = pathsInStep();
    {
        Editing editing(m_editing);
        for (int row = from; row != to; row += step) {
            QStandardItem* here = m_model->item(row);
            const QStandardItem* next = m_model->item(row + step);
            here->setData(next->data(kPathRole), kPathRole);
            here->setData(next->data(kIdRole), kIdRole);
        }
        m_model->item(to)->setData(movingRecord, kPathRole);
        m_model->item(to)->setData(movingId, kIdRole);
        if (inStep)
            m_paths->move(from, to);
    }
    emit moved(id, from, to);
    return true;
}

QVector<qint64> CaptureSeries::clear()
{
    const QVector<qint64> gone = ids();
    {
        Editing editing(m_editing);
        m_model->removeRows(0, m_model->rowCount());
        if (m_paths)
            m_paths->clear();
    }
    armRetake(0);
    if (!gone.isEmpty())
        emit removed(gone, false);
    return gone;
}

void CaptureSeries::armRetake(qint64 id)
{
    if (id != 0 && rowOf(id) < 0)
        id = 0;
    if (id == m_retake)
        return;
    m_retake = id;
    emit retakeArmed(id);
}

bool CaptureSeries::replaceArmed(const QString& path)
{
    const int row = rowOf(m_retake);
    if (row < 0)
        return false;
    const qint64 old = m_retake;
    const QString oldPath = pathAt(row);
    armRetake(0);
    // The new still is written already; the old one's file goes to the trash, or stays
    // in its folder where it cannot: nothing is lost either way.
    const bool trashed = !QFileInfo::exists(oldPath) || moveToTrash(oldPath);
    PicItemData record;
    record.picPath = path;
    record.picName = QFileInfo(path).fileName();
    const qint64 id = m_nextId++;
    {
        Editing editing(m_editing);
        QStandardItem* item = m_model->item(row);
        item->setData(QVariant::fromValue(record), kPathRole);
        item->setData(id, kIdRole);
        if (pathsInStep())
            (*m_paths)[row] = path;
    }
    emit removed({ old }, trashed);
    emit captured(id, row);
    return true;
}
