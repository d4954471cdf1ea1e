#ifndef SETWIN_JOURNAL_H
#define SETWIN_JOURNAL_H

// Reads the SDK stand-in's call journal: one JSON object per line,
// {"call": NAME, "args": [...], "status": N}.

#include "journalfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace setwin {

struct SdkCall
{
    QString name;
    QJsonArray args;

    // The call with its numbers and texts (out-parameters as the call left them) and
    // without pointers, e.g. "Cam_SetCameraResolution(0,1920,1200)".
    QString brief() const
    {
        QStringList parts;
        for (const QJsonValue& v : args) {
            if (v.isDouble())
                parts << QString::number(qint64(v.toDouble()));
            else if (v.isString() && !v.toString().startsWith("0x"))
                parts << '"' + v.toString() + '"';
        }
        return name + "(" + parts.join(",") + ")";
    }
};

class Journal
{
public:
    Journal()
        : m_path(m_dir.path() + "/calls.jsonl")
    {
        qputenv("LENSEL_TRACE", m_path.toLocal8Bit());
    }
    ~Journal() { qputenv("LENSEL_TRACE", QByteArray()); }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    QList<SdkCall> calls() const
    {
        QList<SdkCall> out;
        for (const QJsonObject& o : readJournalFile(m_path))
            out.append({ o.value("call").toString(), o.value("args").toArray() });
        return out;
    }

    // A position to read from later with since().
    int mark() const { return calls().size(); }
    QList<SdkCall> since(int position) const { return calls().mid(position); }

    static QStringList briefs(const QList<SdkCall>& calls)
    {
        QStringList out;
        for (const SdkCall& c : calls)
            out << c.brief();
        return out;
    }
    static QList<SdkCall> named(const QList<SdkCall>& calls, const QString& name)
    {
        QList<SdkCall> out;
        for (const SdkCall& c : calls)
            if (c.name == name)
                out << c;
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace setwin

#endif // SETWIN_JOURNAL_H
