#include "framefeed.h"

#include "cammainwindow.h"

#include <QMutexLocker>
#include <QWidget>

QByteArray packedRgb(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    bytes.reserve(rgb.width() * rgb.height() * 3);
    for (int y = 0; y < rgb.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return bytes;
}

void feedFrame(const QImage& picture)
{
    QByteArray bytes = packedRgb(picture);
    CamMainWindow::ReceiveImage(bytes.data(), bytes.size(), picture.width(), picture.height(), 0);
}

QImage sharedFrame()
{
    QMutexLocker lock(&MutexCamDataBuffLock);
    return g_Camimage ? g_Camimage->copy() : QImage();
}

QSize sharedFrameSize()
{
    QMutexLocker lock(&MutexCamDataBuffLock);
    return g_Camimage ? g_CamSampling.frame : QSize();
}

QImage ownPaint(QWidget& window)
{
    QImage img(window.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    window.render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return img;
}
