/*
 * Takes one source whole, then sets the image type by its own rule.
 */
#include "capturesettings.h"

CaptureSettings chooseCaptureSettings(const CaptureSources& sources)
{
    CaptureSettings chosen
        = sources.window && sources.windowSaved ? *sources.window : sources.file.value_or(CaptureSettings {});
    // An unsaved window changes only the type.
    if (sources.window)
        chosen.typeIndex = sources.window->typeIndex;
    else
        chosen.typeIndex = sources.file ? sources.file->typeIndex : 0;
    return chosen;
}
