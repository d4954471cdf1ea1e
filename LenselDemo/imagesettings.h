#ifndef IMAGESETTINGS_H
#define IMAGESETTINGS_H

#include "ccfgcontrol.h"

#include <QColor>
#include <QString>

// What the settings window shows for the image type, the text watermark and hands-free
// capture, as read from the settings file and made fit for its controls.
struct ImageSettings
{
    static constexpr int minFont = 8;
    static constexpr int maxFont = 200;

    int fileType = 0; // "FileFormat" code: 0 jpg, 1 bmp, 2 tif, 3 png
    bool water = false;
    QString waterText;
    QColor waterColour = Qt::black;
    int waterFont = 20;
    bool autoCapture = false;
    int colourMode = 0; // "ColorMode": 0 colour, 1 grey, 2 black and white (the stills' nColorType)

    // The store's defaults without a file. A type outside 0..3 shows as jpg (what a
    // capture makes of it), a size of 0 or less as 20 (what the SDK draws then), and
    // sizes and colour components are kept to what the controls can show.
    static ImageSettings read(CCfgControl& cfg);

    // A size the window offers: 0 or less is the default 20, the rest kept to 8..200.
    static int fitFont(int pixels);
    // A colour component, kept to 0..255.
    static int fitColour(int component);
};

#endif // IMAGESETTINGS_H
