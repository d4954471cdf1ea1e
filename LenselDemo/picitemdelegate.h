#ifndef PICITEMDELEGATE_H
#define PICITEMDELEGATE_H

#include <QAbstractItemModel>
#include <QModelIndex>
#include <QObject>
#include <QPainter>
#include <QSize>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

// Sizes and draws one thumbnail entry: white card, picture, file name, state tint.
class PicItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit PicItemDelegate(QObject* parent = nullptr);
    ~PicItemDelegate() override;

    // The tail of str: its last n + 1 characters, or all of it when shorter.
    // malloc'ed; the caller frees it.
    static char* substrend(char* str, int n);

    // Rows removed from the model, or all of them when it is cleared or reset, take their
    // pictures out of the shared thumbnail cache: a cleared list keeps no pictures.
    static void dropPicturesWithRows(QAbstractItemModel* model);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

#endif // PICITEMDELEGATE_H
