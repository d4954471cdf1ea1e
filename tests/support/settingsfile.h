#ifndef SETTINGSFILE_H
#define SETTINGSFILE_H

// The test's own LastSetting.ini (beside the test program), written and read key by
// key in its "Settings" group.

#include <QMap>
#include <QString>
#include <QStringList>

void removeSettings();
// A fresh file with just these keys. An empty map writes an empty file: the file
// exists and every key is missing (removeSettings() is the case of no file).
void writeSettings(const QMap<QString, QString>& values);
// Every key of the group; empty when there is no file.
QMap<QString, QString> readSettings();
// The twelve values a save writes, in their written order, "<missing>" for a key that
// is not there: for comparing a whole save in one go.
QStringList storedTwelve();

#endif // SETTINGSFILE_H
