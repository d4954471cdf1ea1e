/*
 * Works out where a capture is written, through static helpers that keep no state. The two number
 * searches ask the disk afresh on each call: one reads the folder's listing for the highest
 * number, the other probes single names upwards. Neither reserves what it finds, so a number is
 * free only as of that look.
 */
#include "capturepath.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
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
    // The width pads but never cuts: 7 gives "image_007.jpg", 1234 gives "image_1234.jpg".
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
        // exists() follows a link and is false once its target is gone, hence the second test.
        return info.exists() || info.isSymLink();
    };
    // The limit is tested first, so the increment cannot overflow.
    while (number < INT_MAX && taken(number))
        ++number;
    return number;
}

int CapturePath::nextNumber(const QString& folder)
{
    static const QRegularExpression name(QStringLiteral("^image_(\\d+)\\.[^.]+$"));
    int highest = 0;
    // Folders and dangling links of such a name count too: their number is taken.
    const QStringList entries
        = QDir(folder).entryList({ QStringLiteral("image_*") }, QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch m = name.match(entry);
        bool ok = false;
        // Digits too large for an int leave ok false and the entry is passed over. With
        // image_007.jpg and image_012.png the highest is 12 and the result 13.
        const int number = m.hasMatch() ? m.captured(1).toInt(&ok, 10) : 0;
        if (ok && number > highest)
            highest = number;
    }
    return highest < INT_MAX ? highest + 1 : INT_MAX;
}

QString CapturePath::join(const QString& folder, const QString& name)
{
    return QString("%1/%2").arg(folder, name);
}
