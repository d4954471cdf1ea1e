/*
 * Answers whether a web origin was remembered as allowed or refused, from two sets in memory
 * backed by two lists in an INI file. load() fills the sets from the file, and answerFor() looks
 * in the sets without touching the disk. remember() changes the sets first and then the file, so
 * the answer counts at once even if writing fails. Both paths keep an origin out of one set when
 * it is in the other.
 */
#include "rememberedsites.h"

#include "bridgesettings.h"
#include "ccfgcontrol.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace {

const char* const kAllowedKey = "Bridge/AllowedOrigins";
const char* const kRefusedKey = "Bridge/RefusedOrigins";

QStringList listOf(const std::set<QByteArray>& origins)
{
    QStringList list;
    for (const QByteArray& origin : origins)
        list << QString::fromUtf8(origin);
    return list;
}

void addAll(std::set<QByteArray>& to, const QStringList& origins)
{
    for (const QString& origin : origins)
        to.insert(origin.toUtf8());
}

} // namespace

QString RememberedSites::userFile(const QString& adminFile)
{
    const QString file = CCfgControl::userSettingsPath();
    if (file.isEmpty())
        return QString();
    // canonicalFilePath() resolves links but is empty for a file that does not exist. The absolute
    // paths therefore catch equal names before the file is made, and the canonical ones catch a
    // link to the administrator's file.
    const QString canonicalAdmin = QFileInfo(adminFile).canonicalFilePath();
    const QString canonicalUser = QFileInfo(file).canonicalFilePath();
    if (QFileInfo(file).absoluteFilePath() == QFileInfo(adminFile).absoluteFilePath()
        || (!canonicalUser.isEmpty() && canonicalUser == canonicalAdmin))
        return QString();
    return file;
}

void RememberedSites::load(const QString& userFile)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_file = userFile;
    m_allowed.clear();
    m_refused.clear();
    // The sets are already cleared here, so loading an empty or absent path also forgets the
    // earlier answers.
    if (m_file.isEmpty() || !QFileInfo::exists(m_file))
        return;
    QSettings settings(m_file, QSettings::IniFormat);
    settings.setIniCodec("UTF-8"); // the file is UTF-8 text, as the capture settings in it
    addAll(m_allowed, BridgeSettings::listValue(settings.value(kAllowedKey)));
    addAll(m_refused, BridgeSettings::listValue(settings.value(kRefusedKey)));
    for (const QByteArray& origin : m_refused)
        m_allowed.erase(origin); // a refusal wins over a contradicting hand-edit
}

std::optional<bool> RememberedSites::answerFor(const QByteArray& origin) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_refused.count(origin))
        return false;
    if (m_allowed.count(origin))
        return true;
    return std::nullopt;
}

bool RememberedSites::remember(const QByteArray& origin, bool allowed)
{
    QString file;
    {
        // The lock covers the sets and the copy of the path, not the file work below, so
        // answerFor() does not wait for the disk.
        std::lock_guard<std::mutex> lock(m_lock);
        (allowed ? m_allowed : m_refused).insert(origin);
        (allowed ? m_refused : m_allowed).erase(origin);
        file = m_file;
    }
    if (file.isEmpty())
        return false;
    // Read afresh and written back: another bridge run may have added its own. Only the
    // GUI thread writes it.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings settings(file, QSettings::IniFormat);
    settings.setIniCodec("UTF-8"); // read as Latin-1, a Chinese folder would be written back garbled
    // The file's own lists are changed, not replaced by the sets in memory. If the file allows A,
    // unknown to this run, remembering B as allowed writes A and B.
    std::set<QByteArray> fileAllowed, fileRefused;
    addAll(fileAllowed, BridgeSettings::listValue(settings.value(kAllowedKey)));
    addAll(fileRefused, BridgeSettings::listValue(settings.value(kRefusedKey)));
    (allowed ? fileAllowed : fileRefused).insert(origin);
    (allowed ? fileRefused : fileAllowed).erase(origin);
    settings.setValue(kAllowedKey, listOf(fileAllowed).join(','));
    settings.setValue(kRefusedKey, listOf(fileRefused).join(','));
    // sync() writes now, so that status() tells how the writing went.
    settings.sync();
    return settings.status() == QSettings::NoError;
}
