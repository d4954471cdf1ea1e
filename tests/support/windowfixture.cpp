/*
 * Builds the capture window on chosen virtual cameras and compares icons and pixmaps with
 * resources. Both comparisons convert to ARGB32 first, so a differing pixel format alone cannot
 * make equal pictures differ.
 */
#include "windowfixture.h"

#include "modalwatcher.h"

#include <QImage>

std::unique_ptr<CamMainWindow> makeWindow(LenselSession& sdk, const QByteArray& cameras)
{
    sdk.select(cameras);
    // Must exist before the constructor runs, since a box can open inside it.
    ModalWatcher boxes;
    return std::make_unique<CamMainWindow>(nullptr);
}

bool sameIcon(const QIcon& a, const QString& resource, const QSize& size)
{
    const QImage x = a.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage y = QIcon(resource).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    return !x.isNull() && x == y;
}

bool samePixmap(const QPixmap& a, const QString& resource, const QSize& size)
{
    const QImage x = a.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage y = QPixmap(resource)
                         .scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                         .toImage()
                         .convertToFormat(QImage::Format_ARGB32);
    // Two null images compare equal, so the null check is needed.
    return !x.isNull() && x == y;
}
