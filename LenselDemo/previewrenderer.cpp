#include "previewrenderer.h"

#include <QTransform>

#include <cmath>
#include <vector>

namespace {

// Nearest sample of destination pixel d out of n, over a source of s pixels: the
// pixel whose span holds the destination pixel's centre, as a scaled draw picks it.
inline int nearest(qint64 d, qint64 s, qint64 n)
{
    const qint64 v = ((2 * d + 1) * s) / (2 * n);
    return int(v < s ? v : s - 1);
}

} // namespace

QRect PreviewRenderer::shownArea(const QSize& area, int bandTop)
{
    const int titleRow = 50; // the title bar lies over the window's top; videoWidget's own place is not added
    const int height = qMax(0, qMin(area.height(), bandTop - titleRow));
    return QRect(0, titleRow, qMax(0, area.width()), height);
}

QRect PreviewRenderer::targetRect(const QSize& frame, const QRect& shown, qreal scale, qreal rotate)
{
    const qreal Vw = frame.width();
    const qreal Vh = frame.height();
    const qreal Ww = shown.width();
    const qreal Wh = shown.height();
    const qreal aspect = isQuarterTurn(rotate) ? Vh / Vw : Vw / Vh;
    qreal W;
    qreal H;
    // The side that reaches the area's edge first is fitted: the whole picture stays
    // inside, whatever the shapes of the window and the picture.
    if (Wh > 0 && Ww / Wh >= aspect) {
        H = Wh + scale;
        W = H * aspect;
    } else {
        W = Ww + scale;
        H = W / aspect;
    }
    const qreal x = shown.x() + (Ww - W) / 2;
    const qreal y = shown.y() + (Wh - H) / 2;
    return QRect(int(x), int(y), int(W), int(H));
}

bool PreviewRenderer::isQuarterTurn(qreal rotate)
{
    const int turns = quarterTurns(rotate);
    return turns == 1 || turns == 3;
}

int PreviewRenderer::quarterTurns(qreal rotate)
{
    const long q = std::lround(rotate / 90.0) % 4;
    return int(q < 0 ? q + 4 : q);
}

QImage PreviewRenderer::sample(const QImage& frame, const QRect& target, int turns, const QRect& clip)
{
    const QRect visible = target.intersected(clip);
    if (frame.isNull() || visible.isEmpty())
        return QImage();
    // The camera's frames are RGB888; anything else is converted first.
    const QImage src = frame.format() == QImage::Format_RGB888 ? frame : frame.convertToFormat(QImage::Format_RGB888);

    const qint64 Vw = src.width();
    const qint64 Vh = src.height();
    const qint64 W = target.width();
    const qint64 H = target.height();
    // The shown part in target coordinates, [tx0, tx1) x [ty0, ty1).
    const int tx0 = visible.left() - target.left();
    const int ty0 = visible.top() - target.top();
    const int tx1 = tx0 + visible.width();
    const int ty1 = ty0 + visible.height();

    // The same part before the turn, [u0, u1) x [v0, v1), and for each of its columns and
    // rows the frame pixel that the turned, scaled picture shows there.
    int u0, u1, v0, v1;
    switch (turns) {
    case 1:
        u0 = ty0, u1 = ty1, v0 = int(W - tx1), v1 = int(W - tx0);
        break;
    case 2:
        u0 = int(W - tx1), u1 = int(W - tx0), v0 = int(H - ty1), v1 = int(H - ty0);
        break;
    case 3:
        u0 = int(H - ty1), u1 = int(H - ty0), v0 = tx0, v1 = tx1;
        break;
    default:
        u0 = tx0, u1 = tx1, v0 = ty0, v1 = ty1;
        break;
    }
    std::vector<int> xmap(size_t(u1 - u0));
    for (int u = u0; u < u1; ++u) {
        int sx;
        switch (turns) {
        case 1:
            sx = nearest(u, Vw, H);
            break;
        case 2:
            sx = int(Vw - 1) - nearest(W - 1 - u, Vw, W);
            break;
        case 3:
            sx = int(Vw - 1) - nearest(H - 1 - u, Vw, H);
            break;
        default:
            sx = nearest(u, Vw, W);
            break;
        }
        xmap[size_t(u - u0)] = sx * 3;
    }

    QImage unturned(u1 - u0, v1 - v0, QImage::Format_RGB32);
    for (int v = v0; v < v1; ++v) {
        int sy;
        switch (turns) {
        case 1:
            sy = int(Vh - 1) - nearest(W - 1 - v, Vh, W);
            break;
        case 2:
            sy = int(Vh - 1) - nearest(H - 1 - v, Vh, H);
            break;
        case 3:
            sy = nearest(v, Vh, W);
            break;
        default:
            sy = nearest(v, Vh, H);
            break;
        }
        const uchar* row = src.constScanLine(sy);
        QRgb* out = reinterpret_cast<QRgb*>(unturned.scanLine(v - v0));
        for (size_t i = 0; i < xmap.size(); ++i) {
            const uchar* p = row + xmap[i];
            out[i] = 0xff000000u | (QRgb(p[0]) << 16) | (QRgb(p[1]) << 8) | QRgb(p[2]);
        }
    }
    return unturned;
}

QImage PreviewRenderer::turn(const QImage& unturned, int turns)
{
    if (turns == 0 || unturned.isNull())
        return unturned;
    return unturned.transformed(QTransform().rotate(90.0 * turns), Qt::FastTransformation);
}

QImage PreviewRenderer::render(const QImage& frame, const QRect& target, int turns, const QRect& clip)
{
    return turn(sample(frame, target, turns, clip), turns);
}

void PreviewRenderer::prepare(const QImage& frame, const QRect& target, qreal rotate, const QRect& clip)
{
    const int turns = quarterTurns(rotate);
    const qint64 key = frame.cacheKey(); // changes with every write into the frame's pixels
    if (key == m_frameKey && target == m_target && clip == m_clip && turns == m_turns)
        return;
    m_frameKey = key;
    m_target = target;
    m_clip = clip;
    m_turns = turns;
    m_shownAt = target.intersected(clip).topLeft();
    // Only the sampling reads the frame; the turn waits for draw(), outside the lock.
    m_unturned = sample(frame, target, turns, clip);
    m_shown = QImage();
    m_turnPending = true;
}

void PreviewRenderer::draw(QPainter& painter)
{
    if (m_turnPending) {
        m_shown = turn(m_unturned, m_turns);
        m_unturned = QImage();
        m_turnPending = false;
    }
    if (!m_shown.isNull())
        painter.drawImage(m_shownAt, m_shown);
}

void PreviewRenderer::clear()
{
    m_unturned = QImage();
    m_shown = QImage();
    m_frameKey = 0;
    m_target = QRect();
    m_clip = QRect();
    m_turns = -1;
    m_turnPending = false;
}
