#ifndef SERIESVIEW_H
#define SERIESVIEW_H

#include <QObject>
#include <QPoint>
#include <QPointer>

class CaptureSeries;
class QAbstractItemView;
class QAction;

// The series' editing in the thumbnail list: "删除" (also the Delete key) moves the
// selected capture's file to the trash, "重拍" has the next still take its place, and a
// drag puts a card elsewhere in the list. The view shows the series' rows one to one.
class SeriesView : public QObject
{
    Q_OBJECT
public:
    // What a drag carries: this process and the capture's id.
    static constexpr const char* kMimeType = "application/x-folium-capture";

    SeriesView(QAbstractItemView* view, CaptureSeries* series);

    QAction* deleteAction() const { return m_delete; }
    QAction* retakeAction() const { return m_retake; }
    // Brings the two actions up to date with the selection (before the menu shows).
    void updateActions();
    // Where a card dropped at `pos` (viewport coordinates) goes: its row after the move.
    int dropTarget(qint64 id, const QPoint& pos) const;
    static QByteArray dragPayload(qint64 id);
    static qint64 payloadId(const QByteArray& payload); // 0 unless from this process

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qint64 selectedId() const;
    void deleteSelected();
    void toggleRetake();
    void startDrag();

    QAbstractItemView* m_view;
    CaptureSeries* m_series;
    QAction* m_delete;
    QAction* m_retake;
    QPoint m_pressPos;
    qint64 m_pressId = 0;
};

#endif // SERIESVIEW_H
