/*
 * Shortens a name by splitting it before its last number and eliding only the front.
 */
#include "elidedname.h"

namespace {

// Where the last run of digits in `name` begins, or -1 when it has none.
int lastNumberAt(const QString& name)
{
    // For "image_1042.jpg" the first loop stops at 10, just past the digits, and the second at 6,
    // so the tail is "1042.jpg".
    int i = name.size();
    while (i > 0 && !name.at(i - 1).isDigit())
        --i;
    if (i == 0)
        return -1;
    while (i > 0 && name.at(i - 1).isDigit())
        --i;
    return i;
}

} // namespace

QString elideKeepingNumber(const QFontMetrics& metrics, const QString& name, int width)
{
    if (metrics.horizontalAdvance(name) <= width)
        return name;
    const int at = lastNumberAt(name);
    // At 0 there is no front to shorten.
    if (at > 0) {
        const QString tail = name.mid(at);
        const int room = width - metrics.horizontalAdvance(tail);
        if (room >= metrics.horizontalAdvance(QChar(0x2026))) {
            // Measured again once joined, as the widths of two parts need not add up exactly.
            const QString shortened = metrics.elidedText(name.left(at), Qt::ElideRight, room) + tail;
            if (metrics.horizontalAdvance(shortened) <= width)
                return shortened;
        }
    }
    return metrics.elidedText(name, Qt::ElideMiddle, width);
}
