#ifndef LENSELJOURNAL_H
#define LENSELJOURNAL_H

// The stand-in SDK's call journal (LENSEL_TRACE): one JSON object per line,
// {"call": NAME, "args": [...], "status": N}.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One call the SDK wrote to its journal.
struct JournalCall
{
    QString call;
    QJsonArray args;
    qint64 status = 0;
    // Cam_CameraCaptureFile: the device the still was asked of; -1 for none.
    qint64 device = -1;

    // The call with its numbers and texts (out-parameters as the call left them) and
    // without pointers, e.g. "Cam_SetCameraResolution(0,1920,1200)".
    QString brief() const;
};

// Every call in the journal file at path; a missing file reads as no call.
QList<JournalCall> readJournal(const QString& path);

QList<JournalCall> callsNamed(const QList<JournalCall>& calls, const QString& name);
QStringList briefs(const QList<JournalCall>& calls);
QStringList callNames(const QList<JournalCall>& calls);
// Integer arguments of a call, for comparing with a list.
QList<qint64> intArgs(const JournalCall& call);
// A call of the additions beside the maker's interface (lenselextra.h).
bool isAddition(const JournalCall& call);

// The stand-in SDK for one test: its journal in a folder of the object's own, and the
// virtual cameras. The SDK lists its cameras once per process; select() makes it read
// them afresh.
class LenselSession
{
public:
    LenselSession();
    ~LenselSession();
    LenselSession(const LenselSession&) = delete;
    LenselSession& operator=(const LenselSession&) = delete;

    // The cameras of the next Cam_Init (LENSEL_CAMERAS syntax); forgets the journal so far.
    void select(const QByteArray& cameras);
    void clear();

    // The calls of the maker's interface (lensel.h) in order; the additions beside it
    // (lenselextra.h), which a program makes only where our library answers them, are
    // left out here (allCalls, or calls by their name, have them).
    QList<JournalCall> calls() const;
    QList<JournalCall> allCalls() const;
    QList<JournalCall> calls(const QString& name) const;
    QStringList names() const;

    // A place in the journal to read on from with since().
    int mark() const;
    QList<JournalCall> since(int mark) const;

    // The IMAGEPARAM and the path of the latest still, as the SDK received them.
    QJsonObject lastParam() const;
    QString lastStillPath() const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};

#endif // LENSELJOURNAL_H
