#ifndef ROUNDEDPANEL_H
#define ROUNDEDPANEL_H

#include <QColor>
#include <QRectF>

class QPainter;

// Fills a rounded rectangle, antialiased, with corner radii in pixels: the light panels
// that the frameless windows paint behind their content.
void fillRoundedPanel(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour);

#endif // ROUNDEDPANEL_H
