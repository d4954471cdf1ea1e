#ifndef ELIDEDNAME_H
#define ELIDEDNAME_H

#include <QFontMetrics>
#include <QString>

// A file name shortened to `width` pixels with "…" in its middle: the part from its last
// number on (the capture number and the type, "1042.jpg") stays whole and the part
// before it gives way. Without a number, or when even that part does not fit, the
// name is elided in its middle as Qt does. A name that fits is returned unchanged.
QString elideKeepingNumber(const QFontMetrics& metrics, const QString& name, int width);

#endif // ELIDEDNAME_H
