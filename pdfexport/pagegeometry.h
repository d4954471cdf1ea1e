#ifndef PDFEXPORT_PAGEGEOMETRY_H
#define PDFEXPORT_PAGEGEOMETRY_H

#include <QImageIOHandler>
#include <QSize>
#include <QSizeF>
#include <QTransform>

namespace pdfexport {

// Where a picture lands on its page: the page is the picture as it is meant to be seen
// (orientation applied) at its resolution, so that it prints at its own size.
class PageGeometry
{
public:
    // stored: the picture's pixels as stored; dpi 0 (either axis) means 300 dpi.
    PageGeometry(QSize stored, double dpiX, double dpiY, QImageIOHandler::Transformations orientation);

    static constexpr double defaultDpi = 300.0;

    QSize shownPixels() const { return m_shown; } // the picture as seen, in pixels
    QSizeF pagePoints() const { return m_page; } // the page, in PDF points (1/72 inch)
    // Maps the PDF image space (the unit square) onto the page.
    QTransform imageMatrix() const { return m_imageMatrix; }
    // Maps a pixel position of the picture as seen (y down) onto the page (y up).
    QTransform shownToPage() const { return m_shownToPage; }
    // Maps positions in the picture as seen, turned quarterTurns clockwise, back to the
    // picture as seen (of size shown).
    static QTransform turnedToShown(QSize shown, int quarterTurns);
    // Maps stored pixel positions to positions in the picture as seen.
    static QTransform storedToShown(QSize stored, QImageIOHandler::Transformations orientation);

private:
    QSize m_shown;
    QSizeF m_page;
    QTransform m_imageMatrix;
    QTransform m_shownToPage;
};

} // namespace pdfexport

#endif // PDFEXPORT_PAGEGEOMETRY_H
