#ifndef ARMEDMARK_H
#define ARMEDMARK_H

#include <QPainter>
#include <QRect>

// The small mark over the live picture while hands-free capture is armed: a ring in
// the picture's top-right corner that fills as a new page holds still.
namespace ArmedMark {
constexpr int kDiameter = 28;
constexpr int kInset = 12;

// Where the mark goes for a picture shown in `picture` (window coordinates).
QRect place(const QRect& picture);
// Draws it; `progress` runs from 0 (armed, waiting) to 1 (capturing now).
void paint(QPainter& painter, const QRect& picture, double progress);
} // namespace ArmedMark

#endif // ARMEDMARK_H
