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
    // WaterColorB, bTextEn, FileFormat; a thirteenth value goes to bAutoCapture (older
    // writers pass twelve and leave it as it was). Always returns 0.
    int setValue(QStringList listValue);
    // -1 when there is no settings file (nvalue untouched), else 0 with the value
    // (empty when the key is missing).
    int readValue(QString key, QString& nvalue);
    // One key of the group beside the twelve (the camera's identity, "DevId"), written as
    // setValue writes its own.
    void setOneValue(const QString& key, const QString& value);

    // The settings file: the program's directory + "/LastSetting.ini". Where that
    // directory cannot be written (a system install), saves go to the same file name in
    // the user's configuration folder, so that none is silently lost; reads take that
    // file once it exists, and the one beside the program until then.
    static QString settingsPath(); // what reads use
    static QString savePath(); // what a save writes
    // LastSetting.ini in the user's own configuration folder (~/.config/Folium); empty
    // when there is none.
    static QString userSettingsPath();
    static QString chooseSettingsPath(const QString& appDir, bool appDirWritable, const QString& userConfigDir);
};

#endif // CCFGCONTROL_H
