/*
 * Fills a single rounded path with a solid brush; the antialiasing hint stays set on the caller's
 * painter afterwards.
 */
#include "roundedpanel.h"

#include <QBrush>
#include <QPainter>
#include <QPainterPath>

void fillRoundedPanel(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath panel;
    panel.setFillRule(Qt::WindingFill);
    panel.addRoundedRect(rect, radius, radius, Qt::AbsoluteSize);
    painter.fillPath(panel, QBrush(colour));
}
