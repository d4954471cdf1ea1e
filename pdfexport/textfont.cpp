#include "textfont.h"

#include <QDir>
#include <QFile>

namespace pdfexport {

QByteArray TextFont::load(const QString& dataPath)
{
    QFile file(QDir(dataPath).filePath(QString::fromLatin1(fileName)));
    // A font of a few hundred bytes; anything much larger is not the glyphless font.
    if (!file.open(QIODevice::ReadOnly) || file.size() > (1 << 20))
        return {};
    return file.readAll();
}

} // namespace pdfexport
