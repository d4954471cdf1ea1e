#ifndef REMEMBEREDSITES_H
#define REMEMBEREDSITES_H

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>
#include <set>

// The answers the user asked the site prompt to remember ("记住"): in the group
// "Bridge" of the user's own settings file (AllowedOrigins, RefusedOrigins), never in
// the administrator's file beside the program. An answer without "记住" is for its
// one connection and is not kept here.
class RememberedSites
{
public:
    // userFile: where the answers are kept; empty keeps them for this run only.
    void load(const QString& userFile);
    // Any thread.
    std::optional<bool> answerFor(const QByteArray& origin) const;
    // GUI thread. False when the answer could not be written (it holds for this run).
    bool remember(const QByteArray& origin, bool allowed);

    // The user's settings file (~/.config/Folium/LastSetting.ini), or empty where it
    // would be the administrator's (adminFile).
    static QString userFile(const QString& adminFile);

private:
    // Hand-over between the GUI thread, which records answers, and the loop thread,
    // which reads them for each new connection: everything below under this one lock.
    mutable std::mutex m_lock;
    QString m_file;
    std::set<QByteArray> m_allowed;
    std::set<QByteArray> m_refused;
};

#endif // REMEMBEREDSITES_H
