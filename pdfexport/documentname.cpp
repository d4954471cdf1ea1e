/*
 * Builds numbered names and tries them from 1 upwards until one is free.
 */
#include "documentname.h"

#include <QDir>
#include <QFileInfo>

namespace pdfexport {

QString DocumentName::fileName(int number)
{
    // Three digits are the minimum: 7 gives 007, 1000 stays 1000.
    return QStringLiteral("document_%1.pdf").arg(number, 3, 10, QLatin1Char('0'));
}

QString DocumentName::firstFree(const QString& folder)
{
    const QDir dir(folder);
    int number = 1;
    while (QFileInfo::exists(dir.filePath(fileName(number))))
        ++number;
    return dir.filePath(fileName(number));
}

} // namespace pdfexport
