#ifndef CAPTURESETTINGS_H
#define CAPTURESETTINGS_H

#include <QString>

#include <optional>

// What a still is taken with besides the camera: its image type, watermark, document
// optimisation and folder.
struct CaptureSettings
{
    int typeIndex = 0; // "FileFormat" code
    bool water = false;
    int red = 0;
    int green = 0;
    int blue = 0;
    int font = 20;
    bool textEn = false;
    QString waterText;
    QString folder; // empty: the documents folder
    int colourMode = 0; // "ColorMode": the still's nColorType
};

// Where a capture's settings can come from.
struct CaptureSources
{
    std::optional<CaptureSettings> file; // the settings file, when there is one
    std::optional<CaptureSettings> window; // the latest settings window, once one was opened
    bool windowSaved = false; // that window's save was pressed
};

// Which source wins: the image type comes from the latest settings window as soon as
// one was opened, saved or not; everything else from it only once it was saved.
// Otherwise the settings file's values hold, and without a file the defaults.
CaptureSettings chooseCaptureSettings(const CaptureSources& sources);

#endif // CAPTURESETTINGS_H
