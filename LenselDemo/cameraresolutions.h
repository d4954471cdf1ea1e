#ifndef CAMERARESOLUTIONS_H
#define CAMERARESOLUTIONS_H

#include <QStringList>

#include <cstdint>

// The resolutions that the SDK lists for a camera (format 0), in its order, each
// written as width "x" height; logs the count and every entry on the way.
QStringList listCameraResolutions(int64_t device);

#endif // CAMERARESOLUTIONS_H
