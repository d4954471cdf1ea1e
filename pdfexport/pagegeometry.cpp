#include "pagegeometry.h"

namespace pdfexport {

QTransform PageGeometry::storedToShown(QSize stored, QImageIOHandler::Transformations orientation)
{
    // Qt's order: mirror first, then turn a quarter clockwise.
    const double w = stored.width();
    const double h = stored.height();
    QTransform t;
    if (orientation & QImageIOHandler::TransformationMirror)
        t *= QTransform(-1, 0, 0, 1, w, 0);
    if (orientation & QImageIOHandler::TransformationFlip)
        t *= QTransform(1, 0, 0, -1, 0, h);
    if (orientation & QImageIOHandler::TransformationRotate90)
        t *= QTransform(0, 1, -1, 0, h, 0); // (x, y) -> (h - y, x)
    return t;
}

QTransform PageGeometry::turnedToShown(QSize shown, int quarterTurns)
{
    const double w = shown.width();
    const double h = shown.height();
    switch (((quarterTurns % 4) + 4) % 4) {
    case 1: // turned clockwise: (x, y) came from (y, h - x)
        return QTransform(0, -1, 1, 0, 0, h);
    case 2:
        return QTransform(-1, 0, 0, -1, w, h);
    case 3: // turned anticlockwise: (x, y) came from (w - y, x)
        return QTransform(0, 1, -1, 0, w, 0);
    default:
        return {};
    }
}

PageGeometry::PageGeometry(QSize stored, double dpiX, double dpiY, QImageIOHandler::Transformations orientation)
{
    if (dpiX <= 0 || dpiY <= 0)
        dpiX = dpiY = defaultDpi;
    const bool turned = orientation & QImageIOHandler::TransformationRotate90;
    m_shown = turned ? stored.transposed() : stored;
    // A quarter turn swaps the axes the resolutions belong to.
    const double shownDpiX = turned ? dpiY : dpiX;
    const double shownDpiY = turned ? dpiX : dpiY;
    const double sx = 72.0 / shownDpiX;
    const double sy = 72.0 / shownDpiY;
    m_page = QSizeF(m_shown.width() * sx, m_shown.height() * sy);
    m_shownToPage = QTransform(sx, 0, 0, -sy, 0, m_page.height());

    // Image space: (0, 0) is the bottom-left of the stored picture, (1, 1) its top-right.
    const QTransform unitToStored(stored.width(), 0, 0, -stored.height(), 0, stored.height());
    m_imageMatrix = unitToStored * storedToShown(stored, orientation) * m_shownToPage;
}

} // namespace pdfexport
