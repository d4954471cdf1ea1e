#ifndef PREVIEWSAMPLING_H
#define PREVIEWSAMPLING_H

#include <QImage>
#include <QRect>
#include <QSize>

#include <vector>

// The view the live picture is shown in: what decides which of a frame's pixels reach
// the screen. The paint sets it; the frame callback keeps each frame for it.
struct PreviewView
{
    QRect shown; // the preview area, window coordinates (CamMainWindow::previewArea)
    QRect clip; // the window's own rectangle
    qreal scale = 1.0; // nVideoScaleSize
    qreal rotate = 0.0; // nRotate

    bool isValid() const { return !clip.isEmpty(); }
};

// Which of a frame's pixels the preview keeps: the frame's size and, in ascending order,
// the columns and rows that a view shows of it (every one where the picture is shown at
// the frame's size or larger). The frame callback copies only these out of the camera's
// frame; the paint takes its pixels from among them, the same ones it would take from the
// whole frame while the view is the one the frame was kept for, the nearest ones after
// the view changed (until the next frame). A plain value: any thread.
class PreviewSampling
{
public:
    QSize frame;
    std::vector<int> columns;
    std::vector<int> rows;

    // The pixels `view` shows of a frame of `frame` pixels. Before the first paint (no
    // view yet) a picture of at most kFirstSide pixels a side, the frame's shape kept.
    static PreviewSampling of(const QSize& frame, const PreviewView& view);
    static constexpr int kFirstSide = 800;

    bool whole() const { return int(columns.size()) == frame.width() && int(rows.size()) == frame.height(); }
    QSize keptSize() const { return QSize(int(columns.size()), int(rows.size())); }
    // For frame columns (rows) that only ever go up, each replaced by the place among the
    // kept ones of the one nearest to it (the farther one on a tie).
    void toColumnIndices(std::vector<int>& xs) const { toNearest(columns, xs); }
    void toRowIndices(std::vector<int>& ys) const { toNearest(rows, ys); }

    // The kept pixels of a frame of packed R, G, B rows into `into`, an RGB888 image of
    // keptSize(), allocated here unless it has that size already.
    void gather(const uchar* packed, QImage& into) const;

private:
    static void toNearest(const std::vector<int>& kept, std::vector<int>& ascending);
};

#endif // PREVIEWSAMPLING_H
