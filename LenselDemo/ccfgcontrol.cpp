#include "ccfgcontrol.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

namespace {
const char* const kGroup = "Settings";
const char* const kKeys[] = { "FilePath", "DevName", "XResolution", "YResolution", "bIsWater", "WaterContent",
                              "WaterFont", "WaterColorR", "WaterColorG", "WaterColorB", "bTextEn", "FileFormat" };
constexpr int kKeyCount = int(sizeof(kKeys) / sizeof(kKeys[0]));
} // namespace

CCfgControl::CCfgControl() = default;

QString CCfgControl::settingsPath()
{
    return QCoreApplication::applicationDirPath() + "/LastSetting.ini";
}

bool CCfgControl::FileExists(QString strFile)
{
    return QFile::exists(strFile);
}

int CCfgControl::setValue(QStringList listValue)
{
    if (listValue.size() < kKeyCount)
        return 0; // outside the contract; never index past the list
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.beginGroup(kGroup);
    for (int i = 0; i < kKeyCount; ++i)
        settings.setValue(kKeys[i], listValue.at(i));
    settings.endGroup();
    settings.sync(); // on disk before we return
    return 0;
}

int CCfgControl::readValue(QString key, QString& nvalue)
{
    const QString path = settingsPath();
    if (!FileExists(path))
        return -1;
    QSettings settings(path, QSettings::IniFormat);
    nvalue = settings.value(QString("%1/%2").arg(kGroup, key), QString()).toString();
    return 0;
}
