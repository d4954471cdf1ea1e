#ifndef PAGESETTINGS_H
#define PAGESETTINGS_H

#include "commandtable.h"
#include "protocolerror.h"

#include <optional>
#include <string>

class CamMainWindow;

// folium.v1's settings over the capture window: what settings.get tells and what
// settings.set changes. The camera and its resolution, the image type, document
// optimisation, colour mode, watermark and hands-free capture go into the settings file
// as the settings window saves them; auto-crop, the turn and book mode are the window's
// buttons. GUI thread only.
namespace PageSettings {

// {"camera", "resolution", "type", "autoCrop", "rotation", "enhance", "color",
//  "watermark", "autoCapture", "bookMode"}
protocol::Json read(CamMainWindow& window);

struct Fault
{
    protocol::Error error;
    std::string message;
};
// The settings a settings.set names (checked against the command table already): all
// of them, or none when it fails (a camera or a resolution that is not offered, one
// that gives no picture, the settings window open).
std::optional<Fault> apply(CamMainWindow& window, const protocol::Json& request);

// "#1a2b3c"
std::string colourText(int red, int green, int blue);

} // namespace PageSettings

#endif // PAGESETTINGS_H
