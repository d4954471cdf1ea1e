#include "lenseljournal.h"

#include "sdk.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>

QString JournalCall::brief() const
{
    QStringList parts;
    for (const QJsonValue& v : args) {
        if (v.isDouble())
            parts << QString::number(qint64(v.toDouble()));
        else if (v.isString() && !v.toString().startsWith("0x"))
            parts << '"' + v.toString() + '"';
    }
    return call + "(" + parts.join(",") + ")";
}

QList<JournalCall> readJournal(const QString& path)
{
    QList<JournalCall> calls;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        calls << JournalCall { o.value("call").toString(), o.value("args").toArray(),
                               qint64(o.value("status").toDouble()), qint64(o.value("device").toDouble(-1)) };
    }
    return calls;
}

QList<JournalCall> callsNamed(const QList<JournalCall>& calls, const QString& name)
{
    QList<JournalCall> out;
    for (const JournalCall& c : calls)
        if (c.call == name)
            out << c;
    return out;
}

QStringList briefs(const QList<JournalCall>& calls)
{
    QStringList out;
    for (const JournalCall& c : calls)
        out << c.brief();
    return out;
}

QStringList callNames(const QList<JournalCall>& calls)
{
    QStringList out;
    for (const JournalCall& c : calls)
        out << c.call;
    return out;
}

QList<qint64> intArgs(const JournalCall& call)
{
    QList<qint64> out;
    for (const QJsonValue& v : call.args)
        out << qint64(v.toDouble());
    return out;
}

LenselSession::LenselSession()
    : m_path(m_dir.filePath("journal.jsonl"))
{
    qputenv("LENSEL_TRACE", m_path.toLocal8Bit());
}

LenselSession::~LenselSession()
{
    qputenv("LENSEL_TRACE", QByteArray());
}

void LenselSession::select(const QByteArray& cameras)
{
    qputenv("LENSEL_CAMERAS", cameras);
    lensel::Sdk::instance().reload();
    clear();
}

void LenselSession::clear()
{
    QFile::remove(m_path);
}

bool isAddition(const JournalCall& c)
{
    // The calls of lenselextra.h, which only our library answers.
    static const QStringList additions
        = { "Cam_GetLastCause",    "Cam_GetStreamState", "Cam_GetDevIdentity", "Cam_GetDevButton",
            "Cam_GetControlCount", "Cam_GetControl",     "Cam_SetControl" };
    return additions.contains(c.call);
}

QList<JournalCall> LenselSession::calls() const
{
    QList<JournalCall> interface;
    for (const JournalCall& c : readJournal(m_path)) {
        if (!isAddition(c))
            interface.append(c);
    }
    return interface;
}

QList<JournalCall> LenselSession::allCalls() const
{
    return readJournal(m_path);
}

QList<JournalCall> LenselSession::calls(const QString& name) const
{
    return callsNamed(allCalls(), name);
}

QStringList LenselSession::names() const
{
    return callNames(calls());
}

int LenselSession::mark() const
{
    return calls().size();
}

QList<JournalCall> LenselSession::since(int mark) const
{
    return calls().mid(mark);
}

QJsonObject LenselSession::lastParam() const
{
    const QList<JournalCall> stills = calls("Cam_CameraCaptureFile");
    return stills.isEmpty() ? QJsonObject() : stills.last().args.at(2).toObject();
}

QString LenselSession::lastStillPath() const
{
    const QList<JournalCall> stills = calls("Cam_CameraCaptureFile");
    return stills.isEmpty() ? QString() : stills.last().args.at(1).toString();
}
