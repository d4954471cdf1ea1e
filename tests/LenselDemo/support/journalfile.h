#ifndef JOURNALFILE_H
#define JOURNALFILE_H

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

// The SDK stand-in's call journal (LENSEL_TRACE): one JSON object per line,
// {"call": NAME, "args": [...], "status": N}. A missing file reads as no call.
inline QList<QJsonObject> readJournalFile(const QString& path)
{
    QList<QJsonObject> lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    }
    return lines;
}

#endif // JOURNALFILE_H
