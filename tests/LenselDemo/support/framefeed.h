#ifndef FRAMEFEED_H
#define FRAMEFEED_H

#include "cammainwindow.h"

#include <QByteArray>
#include <QImage>
#include <QMutexLocker>

// Hands a picture to the frame callback the way the SDK does: packed R, G, B rows.
inline QByteArray packedRgb(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    bytes.reserve(rgb.width() * rgb.height() * 3);
    for (int y = 0; y < rgb.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return bytes;
}

inline void feedFrame(const QImage& picture)
{
    QByteArray bytes = packedRgb(picture);
    CamMainWindow::ReceiveImage(bytes.data(), bytes.size(), picture.width(), picture.height(), 0);
}

// A copy of the shared frame, taken under its lock; null when there is none.
inline QImage sharedFrame()
{
    QMutexLocker lock(&MutexCamDataBuffLock);
    return g_Camimage ? g_Camimage->copy() : QImage();
}

// The shared frame's size, read under its lock; invalid when there is none.
inline QSize sharedFrameSize()
{
    QMutexLocker lock(&MutexCamDataBuffLock);
    return g_Camimage ? g_Camimage->size() : QSize();
}

// The window's own paint (background and paintEvent), without its child widgets.
inline QImage ownPaint(QWidget& window)
{
    QImage img(window.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    window.render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return img;
}

#endif // FRAMEFEED_H
