#include "previewrenderer.h"

#include "armedmark.h"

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

void PreviewRenderer::sourceMaps(const QSize& frame, const QRect& target, int turns, const QRect& clip,
                                 std::vector<int>& xs, std::vector<int>& ys)
{
    xs.clear();
    ys.clear();
    const QRect visible = target.intersected(clip);
    if (frame.isEmpty() || visible.isEmpty())
        return;
    const qint64 Vw = frame.width();
    const qint64 Vh = frame.height();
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
    xs.resize(size_t(u1 - u0));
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
        xs[size_t(u - u0)] = sx;
    }
    ys.resize(size_t(v1 - v0));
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
        ys[size_t(v - v0)] = sy;
    }
}

QImage PreviewRenderer::sample(const QImage& kept, const PreviewSampling& sampling, const QRect& target, int turns,
                               const QRect& clip)
{
    if (kept.isNull() || kept.size() != sampling.keptSize())
        return QImage();
    std::vector<int> xs, ys;
    sourceMaps(sampling.frame, target, turns, clip, xs, ys);
    if (xs.empty() || ys.empty())
        return QImage();
    // The camera's frames are kept as RGB888; anything else is converted first.
    const QImage src = kept.format() == QImage::Format_RGB888 ? kept : kept.convertToFormat(QImage::Format_RGB888);
    // Frame pixels to kept ones: the same pixels while the view is the one the frame was
    // kept for, the nearest kept ones otherwise.
    if (!sampling.whole()) {
        sampling.toColumnIndices(xs);
        sampling.toRowIndices(ys);
    }
    for (int& x : xs)
        x *= 3;

    QImage unturned(int(xs.size()), int(ys.size()), QImage::Format_RGB32);
    for (size_t v = 0; v < ys.size(); ++v) {
        const uchar* row = src.constScanLine(ys[v]);
        QRgb* out = reinterpret_cast<QRgb*>(unturned.scanLine(int(v)));
        for (size_t i = 0; i < xs.size(); ++i) {
            const uchar* p = row + xs[i];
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

QImage PreviewRenderer::render(const QImage& kept, const PreviewSampling& sampling, const QRect& target, int turns,
                               const QRect& clip)
{
    return turn(sample(kept, sampling, target, turns, clip), turns);
}

void PreviewRenderer::prepare(const QImage& kept, const PreviewSampling& sampling, const QRect& target, qreal rotate,
                              const QRect& clip)
{
    const int turns = quarterTurns(rotate);
    const qint64 key = kept.cacheKey(); // changes with every write into the kept pixels
    if (key == m_frameKey && target == m_target && clip == m_clip && turns == m_turns)
        return;
    m_frameKey = key;
    m_target = target;
    m_clip = clip;
    m_turns = turns;
    m_shownAt = target.intersected(clip).topLeft();
    // Only the sampling reads the frame; the turn waits for draw(), outside the lock.
    m_unturned = sample(kept, sampling, target, turns, clip);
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

void PreviewRenderer::drawArmedMark(QPainter& painter, double progress) const
{
    const QRect shown = m_target.intersected(m_clip);
    if (m_turns >= 0 && !shown.isEmpty())
        ArmedMark::paint(painter, shown, progress);
}
