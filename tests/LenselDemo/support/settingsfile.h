#ifndef SETTINGSFILE_H
#define SETTINGSFILE_H

#include "ccfgcontrol.h"

#include <QFile>
#include <QMap>
#include <QSettings>
#include <QString>

// The test's own LastSetting.ini (beside the test program): written key by key, or removed.
inline void removeSettings()
{
    QFile::remove(CCfgControl::settingsPath());
}

// An empty map writes an empty file: the file exists, every key is missing.
inline void writeSettings(const QMap<QString, QString>& values)
{
    removeSettings();
    if (values.isEmpty()) {
        QFile f(CCfgControl::settingsPath());
        f.open(QIODevice::WriteOnly);
        return;
    }
    QSettings ini(CCfgControl::settingsPath(), QSettings::IniFormat);
    ini.beginGroup("Settings");
    for (auto it = values.begin(); it != values.end(); ++it)
        ini.setValue(it.key(), it.value());
    ini.endGroup();
    ini.sync();
}

#endif // SETTINGSFILE_H
