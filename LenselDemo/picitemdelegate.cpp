#include "picitemdelegate.h"

#include "datatype.h"
#include "elidedname.h"
#include "lensel.h"
#include "thumbnailcache.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRect>
#include <QTextOption>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The SDK's decoder writes into a canvas of this size; decoded pixels beyond it are dropped.
constexpr int64_t kCanvasWidth = 3264;
constexpr int64_t kCanvasHeight = 2448;

struct FreeDeleter
{
    void operator()(unsigned char* p) const { std::free(p); }
};

// A decoded picture: `image` shows the part (0, 0, size) that is drawn. For an SDK
// decode it is a view on `sdkPixels`, which must outlive it.
struct Decoded
{
    std::unique_ptr<unsigned char, FreeDeleter> sdkPixels;
    QImage image;
    QSize size;
};

Decoded decodeThroughSdk(const QString& path)
{
    Decoded d;
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray pData = file.readAll();
    int64_t lWidth = 200;
    int64_t lHeight = 200;
    unsigned char* dstBuf = nullptr;
    Cam_readBufFromJpegBuf(reinterpret_cast<const unsigned char*>(pData.constData()), int64_t(pData.size()), &lWidth,
                           &lHeight, &dstBuf);
    d.sdkPixels.reset(dstBuf);
    // No buffer, or a size no row could be addressed with: no picture.
    if (!dstBuf || lWidth <= 0 || lHeight <= 0 || lWidth > INT_MAX / 3 || lHeight > INT_MAX)
        return d;
    // The canvas the pixels are copied into keeps only its own 3264 x 2448; the part
    // drawn is (0, 0, lWidth, lHeight) of it, which drawing clips to the canvas. A view on
    // the decoded rows clipped the same way holds exactly those pixels, without the copy.
    d.image = QImage(dstBuf, int(std::min(lWidth, kCanvasWidth)), int(std::min(lHeight, kCanvasHeight)),
                     int(lWidth * 3), QImage::Format_RGB888);
    d.size = QSize(int(lWidth), int(lHeight));
    return d;
}

Decoded decodeWithQt(const QString& path)
{
    Decoded d;
    d.image = QImage(path);
    if (!d.image.isNull())
        d.size = d.image.size();
    return d;
}

// The picture box for a decoded size: the long side 85, the short one scaled with 100.
QSize pictureBox(const QSize& decoded)
{
    const int64_t lWidth = decoded.width();
    const int64_t lHeight = decoded.height();
    int64_t w = lWidth;
    int64_t h = lHeight;
    if (w < h) {
        h = 85;
        w = lWidth * 100 / lHeight;
    } else {
        w = 85;
        h = lHeight * 100 / lWidth;
    }
    return QSize(int(w), int(h));
}

// The size in device pixels that a box of `box` covers under the painter's transform.
QSize deviceSize(const QSize& box, const QTransform& toDevice)
{
    if (toDevice.type() <= QTransform::TxTranslate)
        return box;
    const QRectF mapped = toDevice.mapRect(QRectF(QPointF(0, 0), QSizeF(box)));
    return QSize(std::max(1, qRound(mapped.width())), std::max(1, qRound(mapped.height())));
}

// The decoded picture drawn into a transparent canvas of the drawn size with the same
// hints as the entry (antialiased, unsmoothed): drawing the canvas unscaled at the box
// then gives the very pixels that drawing the decoded picture scaled into the box gives.
QImage renderScaled(const Decoded& d, const QSize& target)
{
    QImage out(target, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.drawImage(QRectF(0, 0, target.width(), target.height()), d.image, QRectF(0, 0, d.size.width(), d.size.height()));
    return out;
}

// The picture for path as the entry draws it, decoded once per version of the file.
ThumbnailCache::Entry thumbnailFor(const QString& path, bool throughSdk, const QTransform& toDevice)
{
    ThumbnailCache& cache = ThumbnailCache::shared();
    const ThumbnailCache::FileVersion version = ThumbnailCache::FileVersion::of(path);
    if (const ThumbnailCache::Entry* hit = cache.find(path, version)) {
        const bool hasPicture = !hit->picture.isNull();
        const QSize box = hit->decodedSize.isEmpty() ? QSize() : pictureBox(hit->decodedSize);
        if (!hasPicture || hit->picture.size() == deviceSize(box, toDevice))
            return *hit;
    }

    ThumbnailCache::Entry entry;
    entry.version = version;
    const Decoded d = throughSdk ? decodeThroughSdk(path) : decodeWithQt(path);
    if (!d.size.isEmpty()) {
        entry.decodedSize = d.size;
        const QSize box = pictureBox(d.size);
        if (!box.isEmpty())
            entry.picture = renderScaled(d, deviceSize(box, toDevice));
    }
    // A file that could not be read at all is not remembered: it may yet be written.
    if (version.isValid())
        cache.insert(path, entry);
    return entry;
}

// The file name's line on the card: centred on it, as wide as the card less a margin
// that keeps the text off its rounded edges (a longer name is elided to fit), `top` down.
QRectF nameBox(const QRectF& card, int top)
{
    const qreal margin = 6;
    return QRectF(card.left() + margin, top, card.width() - 2 * margin, 25);
}

// A small torn-picture mark for a file that gave no picture: a frame with a hill and a
// sun, split by a jagged tear.
void drawBrokenMark(QPainter* painter, const QPointF& centre)
{
    const QColor ink(0xA3, 0xAE, 0xBF);
    QPen pen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const qreal l = centre.x() - 15;
    const qreal t = centre.y() - 12;
    const qreal r = centre.x() + 15;
    const qreal b = centre.y() + 12;
    // Left piece: frame up to the tear, with the sun and the start of the hill.
    const QPolygonF left({ { l + 17, t }, { l, t }, { l, b }, { l + 12, b } });
    const QPolygonF tearLeft({ { l + 17, t }, { l + 14, t + 7 }, { l + 18, t + 12 }, { l + 12, b } });
    // Right piece, shifted down and right as if torn off.
    const QPointF off(2.5, 2.5);
    const QPolygonF right({ { l + 19 + off.x(), t + off.y() },
                            { r + off.x(), t + off.y() },
                            { r + off.x(), b + off.y() },
                            { l + 14 + off.x(), b + off.y() } });
    const QPolygonF tearRight({ { l + 19 + off.x(), t + off.y() },
                                { l + 16 + off.x(), t + 7 + off.y() },
                                { l + 20 + off.x(), t + 12 + off.y() },
                                { l + 14 + off.x(), b + off.y() } });
    painter->drawPolyline(left);
    painter->drawPolyline(tearLeft);
    painter->drawPolyline(right);
    painter->drawPolyline(tearRight);
    painter->drawEllipse(QPointF(l + 7, t + 7), 2.2, 2.2);
    painter->drawPolyline(QPolygonF({ { l + 3, b - 4 }, { l + 9, t + 14 }, { l + 14, t + 17 } }));
    painter->drawPolyline(QPolygonF({ { l + 19 + off.x(), t + 15 + off.y() },
                                      { l + 23 + off.x(), t + 11 + off.y() },
                                      { r - 3 + off.x(), b - 4 + off.y() } }));
}

} // namespace

PicItemDelegate::PicItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

PicItemDelegate::~PicItemDelegate() = default;

char* PicItemDelegate::substrend(char* str, int n)
{
    const size_t len = str ? std::strlen(str) : 0;
    const size_t want = n < 0 ? 0 : size_t(n) + 1;
    const size_t keep = std::min(len, want);
    char* out = static_cast<char*>(std::malloc(keep + 1));
    if (!out)
        return nullptr;
    if (keep)
        std::memcpy(out, str + (len - keep), keep);
    out[keep] = '\0';
    return out;
}

void PicItemDelegate::dropPicturesWithRows(QAbstractItemModel* model)
{
    // Runs on the thread of the model, the GUI thread, like every use of the cache.
    const auto drop = [model](const QModelIndex& parent, int first, int last) {
        for (int row = first; row <= last; ++row)
            ThumbnailCache::shared().remove(
                model->index(row, 0, parent).data(Qt::UserRole + 1).value<PicItemData>().picPath);
    };
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, model, drop);
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, model,
                     [model, drop] { drop(QModelIndex(), 0, model->rowCount() - 1); });
}

void PicItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid())
        return;
    painter->save();

    const PicItemData itemData = index.data(Qt::UserRole + 1).value<PicItemData>();
    const int X = option.rect.x();
    const int Y = option.rect.y();
    const QRectF rect(X, Y, option.rect.width() - 1, option.rect.height() - 1);

    const QRectF rectContent(rect.x() + 10, rect.y() + 10, rect.width() - 20, rect.height() - 20);
    QPainterPath pathMain;
    pathMain.addRoundedRect(rectContent, 18, 18, Qt::AbsoluteSize);
    painter->fillPath(pathMain, QBrush(Qt::white));

    // Checked on every paint, cache or not: a deleted capture shows its empty card.
    if (!QFileInfo::exists(itemData.picPath)) {
        painter->restore();
        return;
    }

    QByteArray latin1 = itemData.picPath.toLatin1();
    char* tail = substrend(latin1.data(), 2);
    const bool throughSdk = tail && std::strcmp(tail, "jpg") == 0;
    std::free(tail);

    const ThumbnailCache::Entry picture = thumbnailFor(itemData.picPath, throughSdk, painter->deviceTransform());

    const QFont font("SourceHanSansSC-Normal,SourceHanSansSC", 12, 300, false);
    painter->setFont(font);
    const QRectF nameRect = nameBox(rectContent, int(rect.bottom() - 40));
    const QString name = elideKeepingNumber(painter->fontMetrics(), itemData.picName, int(nameRect.width()));

    painter->setRenderHint(QPainter::Antialiasing, true);
    if (picture.decodedSize.isEmpty()) {
        // The file gave no picture: a mark where the picture would be, never the box
        // arithmetic, which divides by the picture's size.
        drawBrokenMark(painter, QPointF(X + 80, Y + 72));
    } else if (!picture.picture.isNull()) {
        const QSize box = pictureBox(picture.decodedSize);
        const int x = X + (160 - box.width()) / 2;
        const int y = Y + (160 - box.height()) / 2;
        painter->drawImage(QRectF(x, y, box.width(), box.height()), picture.picture);
    }

    painter->setPen(QColor("#526A7F"));
    QTextOption centred(Qt::AlignHCenter);
    centred.setWrapMode(QTextOption::NoWrap);
    painter->drawText(nameRect, name, centred);

    if (option.state & QStyle::State_Selected) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->fillPath(pathMain, QBrush(QColor(0, 0, 0, 51)));
    } else if (option.state & QStyle::State_MouseOver) {
        painter->fillPath(pathMain, QBrush(QColor(0, 0, 0, 5)));
    }

    painter->restore();
}

QSize PicItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(164, 164);
}
