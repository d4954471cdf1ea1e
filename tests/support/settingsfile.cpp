#include "settingsfile.h"

#include "ccfgcontrol.h"

#include <QFile>
#include <QSettings>

void removeSettings()
{
    QFile::remove(CCfgControl::settingsPath());
}

void writeSettings(const QMap<QString, QString>& values)
{
    removeSettings();
    if (values.isEmpty()) {
        // QSettings writes nothing for no keys.
        QFile f(CCfgControl::settingsPath());
        f.open(QIODevice::WriteOnly);
        return;
    }
    QSettings ini(CCfgControl::settingsPath(), QSettings::IniFormat);
    ini.beginGroup("Settings");
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        ini.setValue(it.key(), it.value());
    ini.endGroup();
    ini.sync();
}

QMap<QString, QString> readSettings()
{
    QMap<QString, QString> out;
    if (!QFile::exists(CCfgControl::settingsPath()))
        return out;
    QSettings ini(CCfgControl::settingsPath(), QSettings::IniFormat);
    ini.beginGroup("Settings");
    for (const QString& key : ini.childKeys())
        out.insert(key, ini.value(key).toString());
    return out;
}

QStringList storedTwelve()
{
    const QMap<QString, QString> s = readSettings();
    QStringList out;
    for (const char* key : { "FilePath", "DevName", "XResolution", "YResolution", "bIsWater", "WaterContent",
                             "WaterFont", "WaterColorR", "WaterColorG", "WaterColorB", "bTextEn", "FileFormat" })
        out << (s.contains(key) ? s.value(key) : QString("<missing>"));
    return out;
}
