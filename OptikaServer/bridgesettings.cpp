/*
 * Fills a BridgeSettings whose member initialisers are the defaults: load() returns them untouched
 * when the file does not exist, and otherwise replaces those whose keys are present. textValue()
 * and listValue() accept a string or a list, because QSettings splits an unquoted value at its
 * commas.
 */
#include "bridgesettings.h"

#include <QFile>
#include <QSettings>
#include <QVariant>

QStringList BridgeSettings::listValue(const QVariant& value)
{
    // Both forms end alike: the string "a, ,b" and the list a, (blank), b each give a and b.
    QStringList parts = value.type() == QVariant::StringList ? value.toStringList() : value.toString().split(',');
    QStringList result;
    for (const QString& part : parts) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            result << trimmed;
    }
    return result;
}

namespace {

// Joins a split value again, since toString() on a list of two items gives an empty string.
QString textValue(const QVariant& value)
{
    return value.type() == QVariant::StringList ? value.toStringList().join(',') : value.toString();
}

} // namespace

BridgeSettings BridgeSettings::load(const QString& iniPath)
{
    BridgeSettings settings;
    if (!QFile::exists(iniPath))
        return settings;
    QSettings file(iniPath, QSettings::IniFormat);
    file.setIniCodec("UTF-8"); // as the capture settings beside it
    file.beginGroup(QStringLiteral("Bridge"));
    if (file.contains(QStringLiteral("WorkDir")))
        settings.workDir = textValue(file.value(QStringLiteral("WorkDir")));
    if (file.contains(QStringLiteral("ListenAddress")))
        settings.listenAddress = textValue(file.value(QStringLiteral("ListenAddress"))).trimmed();
    if (file.contains(QStringLiteral("DeniedOrigin")))
        settings.deniedOrigin = textValue(file.value(QStringLiteral("DeniedOrigin")));
    if (file.contains(QStringLiteral("AllowedOrigins")))
        settings.allowedOrigins = listValue(file.value(QStringLiteral("AllowedOrigins")));
    // "True" and " 1 " count as yes; "yes" or a missing key leaves it false.
    const QString ask = textValue(file.value(QStringLiteral("AskForRemotePages"))).trimmed().toLower();
    settings.askRemotePages = ask == QLatin1String("true") || ask == QLatin1String("1");
    file.endGroup();
    return settings;
}
