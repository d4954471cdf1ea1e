#ifndef LITERALTHUMBNAIL_H
#define LITERALTHUMBNAIL_H

// The thumbnail entry drawn the slow, straightforward way: every paint reads the file,
// decodes it (through the SDK for "jpg", into a 3264 x 2448 canvas pixel by pixel, or
// with Qt otherwise) and draws it scaled. The tests compare the delegate's pixels with
// it and the benchmark measures the delegate against it. Only for files that give a
// picture: it divides by the picture's size.
// Header only: the benchmarks include it without the test-support library.

#include "datatype.h"
#include "elidedname.h"
#include "lensel.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QModelIndex>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextOption>

#include <cstdlib>
#include <cstring>

inline void literalPaintEntry(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!index.isValid())
        return;
    painter->save();
    const PicItemData data = index.data(Qt::UserRole + 1).value<PicItemData>();
    const QRectF rect(option.rect.x(), option.rect.y(), option.rect.width() - 1, option.rect.height() - 1);
    const QRectF rectContent(rect.x() + 10, rect.y() + 10, rect.width() - 20, rect.height() - 20);
    QPainterPath pathMain;
    pathMain.addRoundedRect(rectContent, 18, 18, Qt::AbsoluteSize);
    painter->fillPath(pathMain, QBrush(Qt::white));
    if (!QFileInfo::exists(data.picPath)) {
        painter->restore();
        return;
    }

    const QByteArray latin1 = data.picPath.toLatin1();
    const bool isJpg = latin1.size() >= 3 && std::strcmp(latin1.constData() + latin1.size() - 3, "jpg") == 0;

    QImage img;
    int64_t lWidth = 0;
    int64_t lHeight = 0;
    if (isJpg) {
        const int nw = 3264;
        const int nh = 2448;
        QImage img1(nw, nh, QImage::Format_RGB888);
        QFile file(data.picPath);
        file.open(QIODevice::ReadOnly);
        const QByteArray pData = file.readAll();
        lWidth = 200;
        lHeight = 200;
        unsigned char* dstBuf = nullptr;
        Cam_readBufFromJpegBuf(reinterpret_cast<const unsigned char*>(pData.constData()), pData.size(), &lWidth,
                               &lHeight, &dstBuf);
        if (dstBuf) {
            for (int64_t i = 0; i < lHeight; ++i)
                for (int64_t j = 0; j < lWidth; ++j) {
                    const unsigned char* px = dstBuf + (i * lWidth + j) * 3;
                    if (j < nw && i < nh)
                        img1.setPixel(int(j), int(i), qRgb(px[0], px[1], px[2]));
                }
            std::free(dstBuf);
        }
        img = img1;
    } else {
        img = QImage(data.picPath);
        lWidth = img.width();
        lHeight = img.height();
    }
    if (lWidth <= 0 || lHeight <= 0) {
        painter->restore();
        return;
    }

    int64_t w = lWidth;
    int64_t h = lHeight;
    if (w < h) {
        h = 85;
        w = lWidth * 100 / lHeight;
    } else {
        w = 85;
        h = lHeight * 100 / lWidth;
    }
    const int x = option.rect.x() + int(160 - w) / 2;
    const int y = option.rect.y() + int(160 - h) / 2;
    const QRect picRect(x, y, int(w), int(h));

    const QFont font("SourceHanSansSC-Normal,SourceHanSansSC", 12, 300, false);
    painter->setFont(font);
    // The card's width less 6 pixels on each side, the name shortened to it.
    const QRectF nameRect(rectContent.left() + 6, int(rect.bottom() - 40), rectContent.width() - 12, 25);
    const QString name = elideKeepingNumber(painter->fontMetrics(), data.picName, int(nameRect.width()));
    QTextOption centred(Qt::AlignHCenter);
    centred.setWrapMode(QTextOption::NoWrap);

    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->drawImage(QRectF(picRect), img, QRectF(0, 0, double(lWidth), double(lHeight)));
    painter->setPen(QColor("#526A7F"));
    painter->drawText(nameRect, name, centred);

    if (option.state & QStyle::State_Selected) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->fillPath(pathMain, QBrush(QColor(0, 0, 0, 51)));
    } else if (option.state & QStyle::State_MouseOver) {
        painter->fillPath(pathMain, QBrush(QColor(0, 0, 0, 5)));
    }
    painter->restore();
}

#endif // LITERALTHUMBNAIL_H
