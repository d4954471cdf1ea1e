/*
 * Turns the selection, the two actions and mouse drags in the thumbnail view into calls on the
 * CaptureSeries. The actions work on the selected row's id and are refreshed when the selection or
 * the armed retake changes. A drag begins in the viewport's event filter: the press notes a
 * capture, a long enough move sends its id as mime data, and the drop turns the position into a
 * row. Ids are carried rather than rows, because rows shift when the series is edited.
 */
#include "seriesview.h"

#include "captureseries.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>

#include <unistd.h>

SeriesView::SeriesView(QAbstractItemView* view, CaptureSeries* series)
    : QObject(view)
    , m_view(view)
    , m_series(series)
    , m_delete(new QAction(QStringLiteral("删除"), this))
    , m_retake(new QAction(QStringLiteral("重拍"), this))
{
    m_delete->setObjectName(QStringLiteral("deleteCaptureAction"));
    m_retake->setObjectName(QStringLiteral("retakeCaptureAction"));
    m_delete->setShortcut(QKeySequence::Delete);
    m_delete->setShortcutContext(Qt::WidgetShortcut); // while the list has the keyboard
    // The shortcut takes effect only once the action belongs to the view.
    view->addAction(m_delete);
    connect(m_delete, &QAction::triggered, this, &SeriesView::deleteSelected);
    connect(m_retake, &QAction::triggered, this, &SeriesView::toggleRetake);
    connect(series, &CaptureSeries::retakeArmed, this, &SeriesView::updateActions);
    if (view->selectionModel())
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SeriesView::updateActions);
    updateActions();

    // Cards keep to the list's order: the view's own free placement of icons is off, and
    // drags and drops are ours.
    if (auto* list = qobject_cast<QListView*>(view))
        list->setMovement(QListView::Static);
    view->viewport()->setAcceptDrops(true);
    // An item view gets its mouse and drag events on the viewport, and indexAt() expects positions
    // in the viewport's coordinates.
    view->viewport()->installEventFilter(this);
}

qint64 SeriesView::selectedId() const
{
    const QItemSelectionModel* selection = m_view->selectionModel();
    if (!selection)
        return 0;
    const QModelIndexList rows = selection->selectedIndexes();
    return rows.isEmpty() ? 0 : m_series->idAt(rows.first().row());
}

void SeriesView::updateActions()
{
    const qint64 id = selectedId();
    m_delete->setEnabled(id != 0);
    m_retake->setEnabled(id != 0);
    m_retake->setText(id != 0 && id == m_series->retakeTarget() ? QStringLiteral("取消重拍") : QStringLiteral("重拍"));
}

void SeriesView::deleteSelected()
{
    const qint64 id = selectedId();
    if (id == 0)
        return;
    // Row and path are read first: once trash() succeeds, the id no longer leads to either.
    const int row = m_series->rowOf(id);
    const QString path = m_series->pathAt(row);
    if (m_series->trash({ id }).failed == 0) {
        // The next card takes the selection, so that Delete can go on.
        const int next = std::min(row, m_series->count() - 1);
        // Deleting row 4 of 5 leaves 4 cards, so min(4, 3) selects row 3; after the last card next
        // is -1 and nothing is selected.
        if (next >= 0 && m_view->model())
            m_view->setCurrentIndex(m_view->model()->index(next, 0));
        return;
    }
    auto* box
        = new QMessageBox(QMessageBox::Warning, QStringLiteral("删除"),
                          QStringLiteral("无法将 %1 移到回收站，图片保留在列表中。").arg(QFileInfo(path).fileName()),
                          QMessageBox::Ok, m_view->window());
    box->setObjectName(QStringLiteral("trashFailedBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once, so the box has to delete itself when closed.
    box->open();
}

void SeriesView::toggleRetake()
{
    const qint64 id = selectedId();
    // Choosing the armed capture again disarms it; without a selection the id is 0, which disarms
    // as well.
    m_series->armRetake(id == m_series->retakeTarget() ? 0 : id);
}

QByteArray SeriesView::dragPayload(qint64 id)
{
    return QByteArray::number(qint64(getpid())) + ':' + QByteArray::number(id);
}

qint64 SeriesView::payloadId(const QByteArray& payload)
{
    // "4711:3" gives process 4711 and capture 3. Missing data splits into one part and so counts
    // as foreign.
    const QList<QByteArray> parts = payload.split(':');
    if (parts.size() != 2 || parts[0].toLongLong() != qint64(getpid()))
        return 0; // another program's drag
    return parts[1].toLongLong();
}

int SeriesView::dropTarget(qint64 id, const QPoint& pos) const
{
    const int from = m_series->rowOf(id);
    const int count = m_series->count();
    const QModelIndex at = m_view->indexAt(pos);
    int before = count; // beyond the last card: to the end
    if (at.isValid()) {
        const QRect card = m_view->visualRect(at);
        before = pos.x() < card.center().x() ? at.row() : at.row() + 1;
    }
    // Taking the card out moves the later ones up by one. From row 1 to the right half of row 3,
    // before is 4 and the result 3; from row 3 to the left half of row 1 it stays 1.
    const int to = before > from ? before - 1 : before;
    return std::max(0, std::min(to, count - 1));
}

void SeriesView::startDrag()
{
    // Cleared before the drag runs, so that further mouse moves cannot start a second one from the
    // same press.
    const qint64 id = std::exchange(m_pressId, 0);
    const int row = m_series->rowOf(id);
    if (row < 0 || !m_view->model())
        return;
    auto* mime = new QMimeData;
    mime->setData(kMimeType, dragPayload(id));
    auto* drag = new QDrag(m_view);
    drag->setMimeData(mime);
    const QModelIndex index = m_view->model()->index(row, 0);
    const QRect card = m_view->visualRect(index);
    drag->setPixmap(m_view->viewport()->grab(card));
    // The picture hangs from the pointer at the spot where the card was pressed.
    drag->setHotSpot(m_pressPos - card.topLeft());
    // Blocks until the drag ends; the Drop case below reorders the series meanwhile, so the result
    // is not needed.
    drag->exec(Qt::MoveAction);
}

bool SeriesView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QModelIndex at = m_view->indexAt(e->pos());
        // Another button or an empty spot stores 0, which rules out a drag. The press still goes
        // on to the view, which selects as usual.
        m_pressId = e->button() == Qt::LeftButton && at.isValid() ? m_series->idAt(at.row()) : 0;
        m_pressPos = e->pos();
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (m_pressId != 0 && (e->buttons() & Qt::LeftButton)
            && (e->pos() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            startDrag();
            return true;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (e->mimeData() && payloadId(e->mimeData()->data(kMimeType)) != 0) {
            e->setDropAction(Qt::MoveAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const qint64 id = e->mimeData() ? payloadId(e->mimeData()->data(kMimeType)) : 0;
        // The id may have left the series while its card was being dragged.
        if (id == 0 || m_series->rowOf(id) < 0) {
            e->ignore();
            return true;
        }
        const int to = dropTarget(id, e->pos());
        m_series->move(id, to);
        // The selection follows the card to its new row.
        if (m_view->model())
            m_view->setCurrentIndex(m_view->model()->index(to, 0));
        e->setDropAction(Qt::MoveAction);
        e->accept();
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
