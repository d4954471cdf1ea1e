#ifndef LITERALPREVIEW_H
#define LITERALPREVIEW_H

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QTransform>

#include <cmath>

// The preview's paint done the plain way: the panel, then the whole frame turned, made
// a pixmap and drawn scaled into the rectangle fitted into the shown area. Slow on
// purpose: it is what the window's own paint is compared with (tests) and measured
// against (bench).
// Header only: the benchmarks include it without the test-support library.
inline QRect literalTargetRect(const QSize& frame, const QRect& shown, qreal scale, qreal rotate)
{
    const qreal Vw = frame.width(), Vh = frame.height(), Ww = shown.width(), Wh = shown.height();
    const qreal reduced = std::fmod(std::fmod(rotate, 360.0) + 360.0, 360.0);
    const qreal aspect = (reduced == 90.0 || reduced == 270.0) ? Vh / Vw : Vw / Vh;
    qreal W, H;
    if (Ww / Wh >= aspect) {
        H = Wh + scale;
        W = H * aspect;
    } else {
        W = Ww + scale;
        H = W / aspect;
    }
    return QRect(int(shown.x() + (Ww - W) / 2), int(shown.y() + (Wh - H) / 2), int(W), int(H));
}

inline void literalPreviewPaint(QPainter& p, const QSize& window, const QImage* frame, const QRect& shown, qreal scale,
                                qreal rotate)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(QRectF(10, 10, window.width() - 20, window.height() - 20), 28, 28, Qt::AbsoluteSize);
    p.fillPath(path, QBrush(QColor(239, 239, 239, 255)));
    if (!frame || frame->isNull())
        return;
    const QRect target = literalTargetRect(frame->size(), shown, scale, rotate);
    QTransform m;
    m.rotate(rotate);
    const QImage turned = frame->transformed(m, Qt::FastTransformation);
    const QPixmap pixmap = QPixmap::fromImage(turned);
    p.drawPixmap(target, pixmap, QRect(0, 0, pixmap.width(), pixmap.height()));
}

inline QImage literalPreviewImage(const QSize& window, const QColor& background, const QImage* frame,
                                  const QRect& shown, qreal scale, qreal rotate)
{
    QImage out(window, QImage::Format_ARGB32_Premultiplied);
    out.fill(background);
    QPainter p(&out);
    literalPreviewPaint(p, window, frame, shown, scale, rotate);
    return out;
}

// A smooth test picture whose colour tells where a pixel came from: red grows to the
// right, green downwards, blue along a slow wave. Any turn or mirror shows.
inline QImage gradientFrame(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = uchar(x * 255 / (w - 1));
            row[3 * x + 1] = uchar(y * 255 / (h - 1));
            row[3 * x + 2] = uchar(127.5 + 127.5 * std::sin((x + 2 * y) * 6.2831853 / (w + h)));
        }
    }
    return img;
}

#endif // LITERALPREVIEW_H
