/*
 * Builds a camera's size list in two SDK steps: the count for the device, then one call per index.
 */
#include "cameraresolutions.h"

#include "lensel.h"

#include <QDebug>
#include <QString>

QStringList listCameraResolutions(int64_t device)
{
    QStringList resolutions;
    // Zero beforehand, so a call that leaves it untouched gives an empty list.
    int64_t count = 0;
    Cam_GetCameraResolutionCount(device, 0, &count);
    qDebug("GetCameraResolution is %d\n", int(count));
    for (int64_t j = 0; j < count; ++j) {
        int64_t width = 0;
        int64_t height = 0;
        Cam_GetCameraResolutionName(j, &width, &height);
        qDebug("GetCameraResolutionName Width is %d,Height is %d\n", int(width), int(height));
        resolutions.append(QString("%1x%2").arg(width).arg(height));
    }
    return resolutions;
}
