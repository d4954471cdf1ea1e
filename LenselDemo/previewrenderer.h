#ifndef PREVIEWRENDERER_H
#define PREVIEWRENDERER_H

#include "previewsampling.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>

#include <vector>

// Draws the live frame fitted into the preview area, enlarged and turned.
//
// The picture is the one a full-size turn followed by a scaled draw would give, but
// it is sampled straight from the frame down to the pixels that reach the screen and
// only that small picture is turned: a paint costs the size of the window, not of an
// 8 MP frame. The frame comes as the pixels the frame callback kept of it
// (PreviewSampling), which are those pixels while the view is the one it was kept for.
// Frame, place and turn unchanged since the last paint: nothing is redone.
class PreviewRenderer
{
public:
    // The part of the preview area that shows the picture, in window coordinates: the
    // area of `area` pixels laid below the 50-pixel title row, cut off where the band at
    // its foot begins (`bandTop`, the band's first row), so the page's foot stays in view.
    static QRect shownArea(const QSize& area, int bandTop);
    // Where the picture goes in window coordinates: a frame of `frame` pixels, turned by
    // `rotate`, fitted into `shown` with `scale` pixels added to its fitting side, centred.
    static QRect targetRect(const QSize& frame, const QRect& shown, qreal scale, qreal rotate);
    // True when `rotate` is 90 or 270 degrees after reduction modulo 360.
    static bool isQuarterTurn(qreal rotate);
    // Clockwise quarter turns of `rotate` (a multiple of 90), 0 to 3.
    static int quarterTurns(qreal rotate);

    // Takes from the kept frame what the next draw needs: the part of `target` inside
    // `clip`, turned by `rotate`. Call it with the frame's lock held; it touches the frame
    // only here and copies no more of it than is shown.
    void prepare(const QImage& kept, const PreviewSampling& sampling, const QRect& target, qreal rotate,
                 const QRect& clip);
    // Draws what prepare() took. Needs no lock.
    void draw(QPainter& painter);
    // Forgets the prepared picture (no frame to show).
    void clear();
    // The hands-free mark over the shown picture (see ArmedMark); nothing without one.
    void drawArmedMark(QPainter& painter, double progress) const;

    // The frame's pixels under `target` inside `clip`, turned by `turns` quarter turns
    // clockwise, as RGB32, taken from the pixels kept of it (`kept`, of
    // sampling.keptSize()): sample() reads the frame, turn() finishes without it.
    static QImage render(const QImage& kept, const PreviewSampling& sampling, const QRect& target, int turns,
                         const QRect& clip);
    static QImage sample(const QImage& kept, const PreviewSampling& sampling, const QRect& target, int turns,
                         const QRect& clip);
    static QImage turn(const QImage& unturned, int turns);
    // For each column (xs) and row (ys) of the part of `target` inside `clip`, before the
    // turn, the frame pixel that the turned, scaled picture shows there: nearest samples,
    // as a scaled draw of the turned frame picks them. Both maps only ever go up.
    static void sourceMaps(const QSize& frame, const QRect& target, int turns, const QRect& clip, std::vector<int>& xs,
                           std::vector<int>& ys);

private:
    QImage m_unturned; // the shown part, sampled but not yet turned
    QImage m_shown; // m_unturned turned: what draw() blits
    QPoint m_shownAt; // where m_shown goes, window coordinates
    qint64 m_frameKey = 0;
    QRect m_target;
    QRect m_clip;
    int m_turns = -1;
    bool m_turnPending = false;
};

#endif // PREVIEWRENDERER_H
