#ifndef LENSELJOURNAL_H
#define LENSELJOURNAL_H

#include "journalfile.h"
#include "sdk.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One call the SDK stand-in wrote to its journal (LENSEL_TRACE).
struct JournalCall
{
    QString call;
    QJsonArray args;
    qint64 status = 0;
};

// The stand-in SDK for one test: its virtual cameras and its call journal. The SDK
// lists its cameras once per process; select() makes it read them afresh.
class LenselSession
{
public:
    LenselSession()
        : m_journal(m_dir.filePath("journal.jsonl"))
    {
        qputenv("LENSEL_TRACE", m_journal.toLocal8Bit());
    }
    ~LenselSession() { qputenv("LENSEL_TRACE", ""); }

    // The cameras of the next Cam_Init; forgets the journal so far.
    void select(const QByteArray& cameras)
    {
        qputenv("LENSEL_CAMERAS", cameras);
        lensel::Sdk::instance().reload();
        clear();
    }

    void clear() { QFile::remove(m_journal); }

    QList<JournalCall> calls() const
    {
        QList<JournalCall> list;
        for (const QJsonObject& o : readJournalFile(m_journal))
            list << JournalCall { o.value("call").toString(), o.value("args").toArray(),
                                  qint64(o.value("status").toDouble()) };
        return list;
    }

    QList<JournalCall> calls(const QString& name) const
    {
        QList<JournalCall> list;
        for (const JournalCall& c : calls())
            if (c.call == name)
                list << c;
        return list;
    }

    QStringList names() const
    {
        QStringList list;
        for (const JournalCall& c : calls())
            list << c.call;
        return list;
    }

    // The IMAGEPARAM of the latest still, as the SDK received it.
    QJsonObject lastParam() const
    {
        const QList<JournalCall> stills = calls("Cam_CameraCaptureFile");
        return stills.isEmpty() ? QJsonObject() : stills.last().args.at(2).toObject();
    }
    QString lastStillPath() const
    {
        const QList<JournalCall> stills = calls("Cam_CameraCaptureFile");
        return stills.isEmpty() ? QString() : stills.last().args.at(1).toString();
    }

private:
    QTemporaryDir m_dir;
    QString m_journal;
};

// Integer arguments of a call, for comparing with a list.
inline QList<qint64> intArgs(const JournalCall& c)
{
    QList<qint64> list;
    for (const QJsonValue& v : c.args)
        list << qint64(v.toDouble());
    return list;
}

#endif // LENSELJOURNAL_H
