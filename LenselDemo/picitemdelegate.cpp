// Placeholder: the full thumbnail delegate replaces this.
#include "picitemdelegate.h"

#include <cstdlib>
#include <cstring>

PicItemDelegate::PicItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}
PicItemDelegate::~PicItemDelegate() = default;
char* PicItemDelegate::substrend(char* str, int n)
{
    const size_t len = std::strlen(str);
    const size_t keep = len <= size_t(n) + 1 ? len : size_t(n) + 1;
    char* out = static_cast<char*>(std::malloc(keep + 1));
    std::memcpy(out, str + (len - keep), keep + 1);
    return out;
}
void PicItemDelegate::paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const {}
QSize PicItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return QSize(164, 164); }
