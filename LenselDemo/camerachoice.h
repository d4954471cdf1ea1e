#ifndef CAMERACHOICE_H
#define CAMERACHOICE_H

// Which camera streams, and at which size. Start-up settles a camera and a size from
// what LastSetting.ini holds, then starts that camera or else the next one that streams,
// each at the size it offers nearest the settled one; a save in the settings window
// restarts the stream only for another camera or size, and falls back to the running one
// when the new one gives no picture. Nothing here calls the SDK: the window hands in
// what a camera offers and how to start one, so the choice is tested on its own.

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct CameraChoice
{
    int device = -1;
    QSize size;

    bool operator==(const CameraChoice& o) const { return device == o.device && size == o.size; }
    bool operator!=(const CameraChoice& o) const { return !(*this == o); }
};

// The camera keys of the settings file, as texts ("DevName", "XResolution", "YResolution",
// and "DevId": what the camera is, whatever its place in the list; empty where unknown).
struct StoredCamera
{
    QString device;
    QString width;
    QString height;
    QString identity = QString();
};

// The sizes a camera offers, each "WxH", in the SDK's order.
using OfferedSizes = std::function<QStringList(int device)>;
// Starts the stream; true when frames flow.
using StartStream = std::function<bool(int device, const QSize& size)>;

// "1920x1080" -> 1920 x 1080; an invalid size for anything else.
QSize sizeFromText(const QString& text);

// The offered size to ask for instead of `wanted`: `wanted` itself when offered; else the
// largest offered size of the same aspect; else the largest. Without a valid `wanted`, the
// first offered (the SDK lists the largest first). Empty when nothing is offered.
QSize nearestOffered(const QStringList& offered, const QSize& wanted);

// Start-up's camera, before a stream is tried: the stored camera where it names one
// present (by its identity among `identities`, one per camera, where both are known: a
// camera plugged in again in another order has another number; else by its number), else
// camera 0 (also without a settings file); its size the offered one nearest the stored
// size. Invalid (device -1) without cameras.
CameraChoice settleCamera(const std::optional<StoredCamera>& stored, int cameras, const OfferedSizes& offered,
                          const QStringList& identities = {});

// The settled camera at its size first, then every other camera in index order at its size
// nearest `wanted` (the stored size; the settled one without); what streams, or nothing
// when no camera does. A camera that offers no size is not tried.
std::optional<CameraChoice> startFirstThatStreams(const CameraChoice& settled, const QSize& wanted, int cameras,
                                                  const OfferedSizes& offered, const StartStream& start);

// Whether a save asks for another stream than the one running (nothing: none runs, and
// the save is a chance to try again).
bool needsRestart(const std::optional<CameraChoice>& running, const CameraChoice& chosen);

// After the running stream was stopped for a save: the chosen camera and size, or, when
// they give no picture, the ones that ran before; nothing when neither streams.
std::optional<CameraChoice> restartStream(const std::optional<CameraChoice>& running, const CameraChoice& chosen,
                                          const StartStream& start);

#endif // CAMERACHOICE_H
