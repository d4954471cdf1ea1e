#ifndef CAPTUREPARAM_H
#define CAPTUREPARAM_H

#include "capturesettings.h"
#include "datatype.h"

#include <QByteArray>
#include <QtGlobal>

// The still's parameter record for Cam_CameraCaptureFile, zeroed whole (padding
// included: the SDK receives it by value) and filled from the chosen settings, the crop
// state and the turn. The watermark's size and colour are kept to what the settings
// window offers (8 to 200 pixels, 0 to 255). `waterUtf8` holds the watermark text and
// must outlive the SDK call: the record only points into it.
IMAGEPARAM captureParam(const CaptureSettings& chosen, bool crop, qreal rotate, QByteArray& waterUtf8);

#endif // CAPTUREPARAM_H
