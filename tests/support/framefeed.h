#ifndef FRAMEFEED_H
#define FRAMEFEED_H

// Frames into the capture window as the SDK delivers them, and the shared frame back out.

#include <QByteArray>
#include <QImage>
#include <QSize>

class QWidget;

// A picture as the SDK hands it to the frame callback: packed R, G, B rows.
QByteArray packedRgb(const QImage& picture);
void feedFrame(const QImage& picture);

// A copy of the shared frame (the pixels the preview keeps of it: all of a frame shown
// at its size or larger), taken under its lock; null when there is none.
QImage sharedFrame();
// The latest frame's own size, read under its lock; invalid when there is none.
QSize sharedFrameSize();

// The window's own paint (background and paintEvent), without its child widgets.
QImage ownPaint(QWidget& window);

#endif // FRAMEFEED_H
