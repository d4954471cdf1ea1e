#ifndef CAMERACONTROLSTORE_H
#define CAMERACONTROLSTORE_H

#include <QMap>
#include <QString>

// The picture controls the user set for each camera, by the camera's identity (its
// name, place on the bus and serial: the same camera after it was plugged in again in
// another order), in LastSetting.ini's group "CameraControls", one group per camera.
// Only values the user chose are kept: a camera's own defaults need no entry.
class CameraControlStore
{
public:
    // Control id (CAM_CTRL_*) to value.
    using Values = QMap<int, qint64>;

    static Values read(const QString& identity);
    // Replaces what is kept for the camera; none removes its group.
    static void write(const QString& identity, const Values& values);

    // The key of a control in the file ("AutoFocus", "Focus", ...); empty for none.
    static QString keyOf(int id);
};

#endif // CAMERACONTROLSTORE_H
