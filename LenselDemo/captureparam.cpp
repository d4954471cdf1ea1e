/*
 * Flattens the chosen settings, the crop state and the turn into one plain record, forcing the
 * watermark's colour and size into range on the way.
 */
#include "captureparam.h"

#include "imagesettings.h"

#include <cstring>

IMAGEPARAM captureParam(const CaptureSettings& chosen, bool crop, qreal rotate, QByteArray& waterUtf8)
{
    IMAGEPARAM param;
    std::memset(static_cast<void*>(&param), 0, sizeof param);
    param.nCropType = crop ? 1 : 0;
    param.bIsTextEn = chosen.textEn;
    param.nRotate = int32_t(rotate); // toward zero
    param.nColorType = chosen.colourMode;
    param.bIsWater = chosen.water;
    // What the settings window offers, whatever a hand-edited file says.
    param.nR = ImageSettings::fitColour(chosen.red);
    param.nG = ImageSettings::fitColour(chosen.green);
    param.nB = ImageSettings::fitColour(chosen.blue);
    param.nFont = ImageSettings::fitFont(chosen.font);
    waterUtf8 = chosen.waterText.toUtf8();
    // The pointer holds only while waterUtf8 is neither changed nor destroyed; an empty text still
    // gives a terminated string.
    param.szWaterContent = waterUtf8.data();
    return param;
}
