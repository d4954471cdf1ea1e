#include "ccfgcontrol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
const char* const kGroup = "Settings";
// The twelve keys every reader knows, in their written order, then the keys added since.
const char* const kKeys[]
    = { "FilePath",    "DevName",     "XResolution", "YResolution", "bIsWater",   "WaterContent", "WaterFont",
        "WaterColorR", "WaterColorG", "WaterColorB", "bTextEn",     "FileFormat", "bAutoCapture", "ColorMode" };
constexpr int kRequiredKeys = 12;
constexpr int kKeyCount = int(sizeof(kKeys) / sizeof(kKeys[0]));

// The file is UTF-8 text, as a person edits it; without a codec Qt reads its bytes as
// Latin-1 and writes every other character as an escape (\x6c34). Escapes still read
// right, so files written before stay as they were.
void useUtf8(QSettings& settings)
{
    settings.setIniCodec("UTF-8");
}
} // namespace

CCfgControl::CCfgControl() = default;

QString CCfgControl::chooseSettingsPath(const QString& appDir, bool appDirWritable, const QString& userConfigDir)
{
    if (appDirWritable || userConfigDir.isEmpty())
        return appDir + "/LastSetting.ini";
    return userConfigDir + "/LastSetting.ini";
}

QString CCfgControl::userSettingsPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : config + "/Folium/LastSetting.ini";
}

QString CCfgControl::savePath()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString user = userSettingsPath();
    return chooseSettingsPath(appDir, QFileInfo(appDir).isWritable(),
                              user.isEmpty() ? QString() : QFileInfo(user).path());
}

QString CCfgControl::settingsPath()
{
    const QString saved = savePath();
    const QString beside = QCoreApplication::applicationDirPath() + "/LastSetting.ini";
    return saved == beside || QFile::exists(saved) ? saved : beside;
}

bool CCfgControl::FileExists(QString strFile)
{
    return QFile::exists(strFile);
}

int CCfgControl::setValue(QStringList listValue)
{
    if (listValue.size() < kRequiredKeys)
        return 0; // outside the contract; never index past the list
    const QString path = savePath();
    QDir().mkpath(QFileInfo(path).absolutePath()); // the user's folder may not exist yet
    QSettings settings(path, QSettings::IniFormat);
    useUtf8(settings);
    settings.beginGroup(kGroup);
    for (int i = 0; i < kKeyCount && i < listValue.size(); ++i)
        settings.setValue(kKeys[i], listValue.at(i));
    settings.endGroup();
    settings.sync(); // on disk before we return
    return 0;
}

void CCfgControl::setOneValue(const QString& key, const QString& value)
{
    const QString path = savePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings settings(path, QSettings::IniFormat);
    useUtf8(settings);
    settings.setValue(QString("%1/%2").arg(kGroup, key), value);
    settings.sync();
}

int CCfgControl::readValue(QString key, QString& nvalue)
{
    const QString path = settingsPath();
    if (!FileExists(path))
        return -1;
    QSettings settings(path, QSettings::IniFormat);
    useUtf8(settings);
    nvalue = settings.value(QString("%1/%2").arg(kGroup, key), QString()).toString();
    return 0;
}
