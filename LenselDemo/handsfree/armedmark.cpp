/*
 * Paints a translucent disc, a white ring and, over that, a green arc as long as the progress.
 */
#include "armedmark.h"

#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace ArmedMark {

QRect place(const QRect& picture)
{
    // right() is the last pixel inside, hence the + 1: a picture 640 wide at x 0 puts the mark at
    // 600.
    return QRect(picture.right() + 1 - kInset - kDiameter, picture.top() + kInset, kDiameter, kDiameter);
}

void paint(QPainter& painter, const QRect& picture, double progress)
{
    if (picture.width() < 2 * (kDiameter + kInset) || picture.height() < 2 * (kDiameter + kInset))
        return; // too small a picture to carry it
    // Half of the 4-wide arc pen falls outside its path, so the inset of 3 keeps it on the disc.
    const QRectF ring = QRectF(place(picture)).adjusted(3, 3, -3, -3);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 90));
    painter.drawEllipse(QRectF(place(picture)));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 200), 2.0));
    painter.drawEllipse(ring);
    const double share = std::clamp(progress, 0.0, 1.0);
    if (share > 0) {
        // Clockwise from twelve o'clock.
        painter.setPen(QPen(QColor(40, 200, 90), 4.0, Qt::SolidLine, Qt::FlatCap));
        // Angles are in sixteenths of a degree and negative spans run clockwise: a share of 0.5
        // gives -2880.
        painter.drawArc(ring, 90 * 16, -int(share * 360 * 16));
    }
    painter.restore();
}

} // namespace ArmedMark
