/*
 * Stores each camera's picture values in an INI file, one group per camera, with the key names
 * taken from a single table of ids and names. Reading walks that table, so entries under other
 * names are ignored. Writing looks each id up in the same table through keyOf, so an id outside it
 * is dropped. An empty identity reads as no values and writes nothing.
 */
#include "cameracontrolstore.h"

#include "ccfgcontrol.h"
#include "lenselextra.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

const char* const kGroup = "CameraControls";

struct Key
{
    int id;
    const char* name;
};

const Key kKeys[] = {
    { CAM_CTRL_AUTOFOCUS, "AutoFocus" },
    { CAM_CTRL_FOCUS, "Focus" },
    { CAM_CTRL_AUTOEXPOSURE, "AutoExposure" },
    { CAM_CTRL_EXPOSURE, "Exposure" },
    { CAM_CTRL_AUTOWHITEBALANCE, "AutoWhiteBalance" },
    { CAM_CTRL_WHITEBALANCE, "WhiteBalance" },
    { CAM_CTRL_POWERLINE, "PowerLineFrequency" },
};

// A camera's group: the identity as it is, which QSettings writes escaped.
QString groupOf(const QString& identity)
{
    // QSettings takes a slash as a group separator, so one inside the identity would nest the
    // group: "a/b" becomes "CameraControls/a_b".
    return QString::fromLatin1(kGroup) + "/" + QString(identity).replace('/', '_');
}

} // namespace

QString CameraControlStore::keyOf(int id)
{
    for (const Key& k : kKeys) {
        if (k.id == id)
            return QString::fromLatin1(k.name);
    }
    return {};
}

CameraControlStore::Values CameraControlStore::read(const QString& identity)
{
    Values values;
    const QString path = CCfgControl::settingsPath();
    if (identity.isEmpty() || !QFile::exists(path))
        return values;
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.beginGroup(groupOf(identity));
    for (const Key& k : kKeys) {
        bool ok = false;
        // A missing key gives an empty string, which does not convert, so that control stays out
        // of the map instead of being read as 0.
        const qint64 v = settings.value(k.name).toString().toLongLong(&ok);
        if (ok)
            values.insert(k.id, v);
    }
    return values;
}

void CameraControlStore::write(const QString& identity, const Values& values)
{
    if (identity.isEmpty())
        return;
    const QString path = CCfgControl::savePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    // Removed first, so that a control absent from the new values leaves no old key behind.
    settings.remove(groupOf(identity));
    settings.beginGroup(groupOf(identity));
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString key = keyOf(it.key());
        if (!key.isEmpty())
            settings.setValue(key, QString::number(it.value()));
    }
    settings.endGroup();
    settings.sync();
}
