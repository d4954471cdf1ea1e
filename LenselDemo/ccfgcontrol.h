#ifndef CCFGCONTROL_H
#define CCFGCONTROL_H

#include <QString>
#include <QStringList>

// The user's last capture settings in LastSetting.ini beside the program.
// Stateless: every call opens the file afresh.
class CCfgControl
{
public:
    CCfgControl();

    bool FileExists(QString strFile);
    // Writes the twelve settings, in the order FilePath, DevName, XResolution,
    // YResolution, bIsWater, WaterContent, WaterFont, WaterColorR, WaterColorG,
    // WaterColorB, bTextEn, FileFormat. Always returns 0.
    int setValue(QStringList listValue);
    // -1 when there is no settings file (nvalue untouched), else 0 with the value
    // (empty when the key is missing).
    int readValue(QString key, QString& nvalue);

    // Path of the settings file: the program's directory + "/LastSetting.ini", or, where
    // that directory cannot be written (a system install), the same file name in the
    // user's configuration folder, so that a save is never silently lost.
    static QString settingsPath();
    static QString chooseSettingsPath(const QString& appDir, bool appDirWritable, const QString& userConfigDir);
};

#endif // CCFGCONTROL_H
