#ifndef WINDOWFIXTURE_H
#define WINDOWFIXTURE_H

#include "cammainwindow.h"
#include "lenseljournal.h"
#include "modalwatcher.h"

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <memory>

// The capture window built on the given virtual cameras ("" for none); a failure box
// at start-up is answered.
inline std::unique_ptr<CamMainWindow> makeWindow(LenselSession& sdk, const QByteArray& cameras)
{
    sdk.select(cameras);
    ModalWatcher boxes;
    return std::make_unique<CamMainWindow>(nullptr);
}

// Two icons look the same at `size`.
inline bool sameIcon(const QIcon& a, const QString& resource, const QSize& size)
{
    const QImage x = a.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage y = QIcon(resource).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    return !x.isNull() && x == y;
}

inline bool samePixmap(const QPixmap& a, const QString& resource, const QSize& size)
{
    const QImage x = a.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage y = QPixmap(resource)
                         .scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                         .toImage()
                         .convertToFormat(QImage::Format_ARGB32);
    return !x.isNull() && x == y;
}

#endif // WINDOWFIXTURE_H
