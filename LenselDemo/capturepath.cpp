#include "capturepath.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <climits>

QString CapturePath::typeName(int index)
{
    switch (index) {
    case 1:
        return "bmp";
    case 2:
        return "tif";
    case 3:
        return "png";
    default:
        return "jpg";
    }
}

QString CapturePath::fileName(int number, const QString& type)
{
    return QString("image_%1.%2").arg(number, 3, 10, QChar('0')).arg(type);
}

QString CapturePath::folderOrDocuments(const QString& folder)
{
    if (!folder.isEmpty())
        return folder;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

bool CapturePath::ensureFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    return QDir().mkpath(folder);
}

int CapturePath::firstFreeNumber(const QString& folder, int number, const QString& type)
{
    // Anything of that name counts as taken: a file, a folder, also a dangling link.
    auto taken = [&](int n) {
        const QFileInfo info(join(folder, fileName(n, type)));
        return info.exists() || info.isSymLink();
    };
    while (number < INT_MAX && taken(number))
        ++number;
    return number;
}

QString CapturePath::join(const QString& folder, const QString& name)
{
    return QString("%1/%2").arg(folder, name);
}
