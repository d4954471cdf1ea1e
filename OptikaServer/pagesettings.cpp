#include "pagesettings.h"

#include "bookmode.h"
#include "camerachoice.h"
#include "cameraresolutions.h"
#include "cammainwindow.h"
#include "imagesettings.h"
#include "lenselextras.h"
#include "setwindow.h"

#include <QMetaObject>

#include <cmath>
#include <cstdio>

using protocol::Error;
using protocol::Json;

namespace PageSettings {

namespace {

const char* const kTypes[] = { "jpg", "bmp", "tif", "png" }; // "FileFormat" 0..3
const char* const kColours[] = { "color", "gray", "bw" }; // "ColorMode" 0..2

template<std::size_t N> int indexOf(const char* const (&names)[N], const std::string& name)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name == names[i])
            return int(i);
    }
    return 0;
}

int rotation(const CamMainWindow& window)
{
    return ((int(std::lround(window.nRotate)) % 360) + 360) % 360;
}

QStringList offered(CamMainWindow& window, int device)
{
    return device == 0 ? window.listResolution : listCameraResolutions(device);
}

QString number(int n)
{
    return QString::number(n, 10);
}

} // namespace

std::string colourText(int red, int green, int blue)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", red & 0xff, green & 0xff, blue & 0xff);
    return text;
}

Json read(CamMainWindow& window)
{
    const ImageSettings image = ImageSettings::read(window.m_cfg);
    QString enhance;
    window.m_cfg.readValue("bTextEn", enhance);
    const bool camera = window.bIsConnect && window.m_nCurDev >= 0 && !window.listDevName.isEmpty();
    const QColor c = image.waterColour;
    return { { "camera", camera ? Json(window.m_nCurDev) : Json(nullptr) },
             { "resolution",
               camera ? Json { { "width", window.m_nMaxWidth }, { "height", window.m_nMaxHeight } } : Json(nullptr) },
             { "type", kTypes[std::clamp(image.fileType, 0, 3)] },
             { "autoCrop", window.m_nCropIndex % 2 != 0 },
             { "rotation", rotation(window) },
             { "enhance", enhance.toInt() != 0 },
             { "color", kColours[std::clamp(image.colourMode, 0, 2)] },
             { "watermark",
               { { "enabled", image.water },
                 { "text", image.waterText.toStdString() },
                 { "size", image.waterFont },
                 { "color", colourText(c.red(), c.green(), c.blue()) } } },
             { "autoCapture", image.autoCapture },
             { "bookMode", window.bookBtn && window.bookBtn->isChecked() } };
}

std::optional<Fault> apply(CamMainWindow& window, const Json& request)
{
    if (window.m_set && window.m_set->isVisible())
        return Fault { Error::Busy, "the settings window is open" };

    // All checked before anything changes.
    const bool namesCamera = request.contains("camera") || request.contains("resolution");
    std::optional<CameraChoice> camera;
    if (namesCamera) {
        const int cameras = int(window.listDevName.size());
        const int device = request.contains("camera") ? request.at("camera").get<int>() : window.m_nCurDev;
        if (cameras == 0)
            return Fault { Error::NoCamera, "" };
        if (device < 0 || device >= cameras)
            return Fault { Error::NoSuchCamera,
                           "no camera " + std::to_string(device) + "; there are " + std::to_string(cameras) };
        const QStringList sizes = offered(window, device);
        QSize size;
        if (request.contains("resolution")) {
            const Json& r = request.at("resolution");
            size = QSize(r.at("width").get<int>(), r.at("height").get<int>());
            if (!sizes.contains(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())))
                return Fault { Error::UnsupportedResolution,
                               "camera " + std::to_string(device) + " does not offer " + std::to_string(size.width())
                                   + "x" + std::to_string(size.height()) + "; it offers "
                                   + sizes.join(", ").toStdString() };
        } else {
            // Another camera at the size it offers nearest the one in use.
            size = nearestOffered(sizes, QSize(window.m_nMaxWidth, window.m_nMaxHeight));
        }
        camera = CameraChoice { device, size };
    }

    // The camera first: one that gives no picture changes nothing.
    if (camera) {
        if (!window.takeStoredSettings(camera))
            return Fault { Error::CameraBusy,
                           "camera " + std::to_string(camera->device) + " at " + std::to_string(camera->size.width())
                               + "x" + std::to_string(camera->size.height())
                               + " gives no picture; another program may be using it" };
    }

    CCfgControl& cfg = window.m_cfg;
    if (camera) {
        cfg.setOneValue("DevName", number(camera->device));
        cfg.setOneValue("XResolution", number(camera->size.width()));
        cfg.setOneValue("YResolution", number(camera->size.height()));
        // Beside the index, what the camera is, as a save in the settings window keeps it.
        cfg.setOneValue("DevId", LenselExtras::loaded().identity(camera->device));
    }
    if (request.contains("type"))
        cfg.setOneValue("FileFormat", number(indexOf(kTypes, request.at("type").get<std::string>())));
    if (request.contains("enhance"))
        cfg.setOneValue("bTextEn", request.at("enhance").get<bool>() ? "1" : "0");
    if (request.contains("color"))
        cfg.setOneValue("ColorMode", number(indexOf(kColours, request.at("color").get<std::string>())));
    if (request.contains("autoCapture"))
        cfg.setOneValue("bAutoCapture", request.at("autoCapture").get<bool>() ? "1" : "0");
    if (request.contains("watermark")) {
        const Json& w = request.at("watermark");
        if (w.contains("enabled"))
            cfg.setOneValue("bIsWater", w.at("enabled").get<bool>() ? "1" : "0");
        if (w.contains("text"))
            cfg.setOneValue("WaterContent", QString::fromStdString(w.at("text").get<std::string>()));
        if (w.contains("size"))
            cfg.setOneValue("WaterFont", number(w.at("size").get<int>()));
        if (w.contains("color")) {
            const unsigned rgb = unsigned(std::stoul(w.at("color").get<std::string>().substr(1), nullptr, 16));
            cfg.setOneValue("WaterColorR", number(int((rgb >> 16) & 0xff)));
            cfg.setOneValue("WaterColorG", number(int((rgb >> 8) & 0xff)));
            cfg.setOneValue("WaterColorB", number(int(rgb & 0xff)));
        }
    }

    // The window's own buttons, as the person would press them.
    if (request.contains("autoCrop") && request.at("autoCrop").get<bool>() != (window.m_nCropIndex % 2 != 0))
        QMetaObject::invokeMethod(&window, "slotCutBtnClicked");
    if (request.contains("rotation")) {
        const int turn = request.at("rotation").get<int>();
        window.nLeftRotateIndex = 0;
        window.nRightRotateIndex = turn / 90;
        window.nRotate = turn;
    }
    if (request.contains("bookMode") && window.bookBtn
        && request.at("bookMode").get<bool>() != window.bookBtn->isChecked()) {
        window.bookBtn->setChecked(!window.bookBtn->isChecked());
        QMetaObject::invokeMethod(&window, "slotbookBtnClicked"); // keeps it, and tells the preview
    }
    // Captures take the file's values from here on.
    window.takeStoredSettings(std::nullopt);
    return std::nullopt;
}

} // namespace PageSettings
