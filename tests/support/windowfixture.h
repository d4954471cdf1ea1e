#ifndef WINDOWFIXTURE_H
#define WINDOWFIXTURE_H

// The capture window for a test, and comparisons of what it shows with its resources.

#include "cammainwindow.h"
#include "lenseljournal.h"

#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <memory>

// The capture window built on the given virtual cameras ("" for none); a failure box
// at start-up is answered.
std::unique_ptr<CamMainWindow> makeWindow(LenselSession& sdk, const QByteArray& cameras);

// The icon looks like the resource at `size`.
bool sameIcon(const QIcon& a, const QString& resource, const QSize& size);
// The pixmap is the resource scaled to `size`.
bool samePixmap(const QPixmap& a, const QString& resource, const QSize& size);

#endif // WINDOWFIXTURE_H
