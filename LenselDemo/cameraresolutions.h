#ifndef CAMERARESOLUTIONS_H
#define CAMERARESOLUTIONS_H

#include <QSize>
#include <QStringList>

#include <cstdint>

// The resolutions that the SDK lists for a camera (format 0), in its order, each
// written as width "x" height; logs the count and every entry on the way.
QStringList listCameraResolutions(int64_t device);

// The size to ask a camera for: `wanted` when the camera lists it, else the first it
// lists, else 0 x 0 (it lists none).
QSize listedOrFirst(const QStringList& listed, const QSize& wanted);

#endif // CAMERARESOLUTIONS_H
