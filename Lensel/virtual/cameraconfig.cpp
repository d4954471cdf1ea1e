/*
 * Turns one line of text into a list of virtual camera descriptions. The text is cut at ';' into
 * cameras, each camera at its first ':' into name and options, and the options at ','. Each option
 * is offered to the script reader first, then to the names handled in parse, and what is left goes
 * to parseDeviceOption. A value that does not parse leaves its field as it was, so one bad option
 * does not cost the camera.
 */
#include "cameraconfig.h"

#include "optiontext.h"

namespace lensel {

using optiontext::number;
using optiontext::split;
using optiontext::trimmed;

namespace {

// script=FILE: the scene script the camera follows (SceneScript). The rest of the
// option is the path; it cannot hold ',' or ';'.
bool parseScriptOption(const std::string& option, VirtualCameraSpec& spec)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The other options below are recognised the same way.
    if (option.rfind("script=", 0) != 0)
        return false;
    const std::string path = trimmed(option.substr(7));
    if (!path.empty())
        spec.sceneScript = path;
    // Still true for an empty path: the option was recognised, so parse must not offer it to the
    // other readers.
    return true;
}

// The scene an option names; false for a name it does not know.
bool sceneNamed(const std::string& name, SceneKind& kind)
{
    static const struct
    {
        const char* name;
        SceneKind kind;
    } kScenes[]
        = { { "desk", SceneKind::Desk },        { "light", SceneKind::LightDesk },  { "hand", SceneKind::Hand },
            { "full", SceneKind::FilledFrame }, { "empty", SceneKind::EmptyDesk },  { "book", SceneKind::OpenBook },
            { "card", SceneKind::HeldCard },    { "glare", SceneKind::Glare },      { "white", SceneKind::WhiteDesk },
            { "receipt", SceneKind::Receipt },  { "keyboard", SceneKind::Keyboard } };
    for (const auto& s : kScenes) {
        if (name == s.name) {
            kind = s.kind;
            return true;
        }
    }
    // The kind is left untouched here, and parse relies on that: an unknown scene name keeps the
    // scene set before, or the desk.
    return false;
}

} // namespace

std::vector<Resolution> CameraConfig::defaultResolutions()
{
    return {
        { 3264, 2448 }, { 2592, 1944 }, { 2048, 1536 }, { 1600, 1200 }, { 1280, 960 }, { 1024, 768 }, { 640, 480 }
    };
}

std::vector<VirtualCameraSpec> CameraConfig::parse(const std::string& text)
{
    std::vector<VirtualCameraSpec> cameras;
    for (const std::string& entry : split(text, ';')) {
        const size_t colon = entry.find(':');
        VirtualCameraSpec spec;
        // Without a colon the position is npos, and substr then takes the whole entry as the name.
        spec.name = trimmed(entry.substr(0, colon));
        // This also drops the empty piece that split gives after a closing ';'.
        if (spec.name.empty())
            continue;
        if (colon != std::string::npos) {
            for (const std::string& raw : split(entry.substr(colon + 1), ',')) {
                const std::string option = trimmed(raw);
                if (parseScriptOption(option, spec))
                    continue;
                if (option == "denied") {
                    spec.denied = true;
                } else if (option == "busy") {
                    spec.busy = true;
                } else if (option.rfind("res=", 0) == 0) {
                    std::vector<Resolution> list = optiontext::resolutions(option.substr(4));
                    if (!list.empty()) {
                        // A later res= replaces the list of an earlier one rather than adding to
                        // it.
                        spec.resolutions = std::move(list);
                        spec.resolutionsGiven = true;
                    }
                } else if (option.rfind("fps=", 0) == 0) {
                    // A number outside 1 to maxFps comes back as -1, so fps=200 leaves the rate at
                    // 15.
                    const long fps = number(trimmed(option.substr(4)), 1, maxFps);
                    if (fps > 0)
                        spec.fps = int(fps);
                } else if (option.rfind("scene=", 0) == 0) {
                    sceneNamed(trimmed(option.substr(6)), spec.scene);
                } else if (option.rfind("images=", 0) == 0) {
                    spec.images = trimmed(option.substr(7));
                } else if (option.rfind("vanish=", 0) == 0) {
                    const long frames = number(trimmed(option.substr(7)), 1, 999999999);
                    if (frames > 0)
                        spec.vanishAfter = frames;
                } else {
                    parseDeviceOption(option, spec.device);
                }
            }
        }
        // Filled in only after all options are read, with resolutionsGiven still false, so a
        // default list can be told from one that was asked for.
        if (spec.resolutions.empty())
            spec.resolutions = defaultResolutions();
        cameras.push_back(std::move(spec));
    }
    return cameras;
}

} // namespace lensel
