/*
 * Follows one camera through start, stop and unplugging, and passes on what the SDK's additions
 * report about it. A round of attempts opens with beginStarts, and each attempt ends in
 * startFailed or started. When frames stop, unplugged decides whether the camera went and, if so,
 * starts the node watcher, whose signal leads to a new attempt. The m_gone flag carries the
 * unplugging over to the next start.
 */
#include "cameralink.h"

#include "camerabutton.h"
#include "cameracontrolstore.h"
#include "cameramessages.h"
#include "lenselextras.h"
#include "videonodewatcher.h"

#include <cerrno>
#include <utility>

CameraLink::CameraLink(const LenselExtras& extras, QObject* parent, const QString& devFolder)
    : QObject(parent)
    , m_extras(extras)
    , m_watcher(new VideoNodeWatcher(this, devFolder))
    , m_button(new CameraButton(this))
{
    connect(m_button, &CameraButton::pressed, this, &CameraLink::buttonPressed);
    connect(m_watcher, &VideoNodeWatcher::appeared, this, &CameraLink::mayBeBack);
}

void CameraLink::beginStarts()
{
    m_failed = false;
    m_failure.reset();
}

void CameraLink::startFailed(int device)
{
    const auto cause = m_extras.lastCause();
    if (cause && cause->code == EBUSY && device >= 0)
        emit cameraBusy(device);
    // The first failure of a round decides the text: EBUSY on camera 0, then ENOSPC on camera 1,
    // still reports EBUSY. A first failure without a cause also shuts out later ones. The busy
    // signal above is sent for each busy camera.
    if (m_failed)
        return;
    m_failed = true;
    if (cause)
        m_failure = cause->code;
}

void CameraLink::started(int device)
{
    // The flag is cleared whichever camera starts: if camera 0 went and camera 1 starts,
    // cameraBack is not sent, nor when 0 starts later.
    const bool back = std::exchange(m_gone, false) && device == m_device; // not another camera
    m_device = device;
    m_watcher->stop();
    if (back)
        emit cameraBack(device);
    m_button->watch(m_extras.button(device));
    // The controls the user kept for this camera: a camera plugged in again, or just
    // powered up, has its own defaults back. The automatics first, so that a manual
    // value is not taken over by one switched on after it.
    const CameraControlStore::Values kept = CameraControlStore::read(m_extras.identity(device));
    for (const bool automatics : { true, false }) {
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            const bool isAuto = it.key() == CAM_CTRL_AUTOFOCUS || it.key() == CAM_CTRL_AUTOEXPOSURE
                || it.key() == CAM_CTRL_AUTOWHITEBALANCE;
            if (isAuto == automatics)
                m_extras.setControl(device, it.key(), it.value());
        }
    }
}

void CameraLink::stopped()
{
    m_button->watch(QString());
}

bool CameraLink::unplugged()
{
    const auto ended = m_extras.streamEnded();
    if (!ended || (ended->code != ENODEV && ended->code != ENOENT))
        return false;
    m_button->watch(QString());
    m_watcher->start();
    m_gone = true;
    emit cameraGone(m_device);
    return true;
}

bool CameraLink::waiting() const
{
    return m_watcher->watching();
}

void CameraLink::stopWaiting()
{
    m_watcher->stop();
}

QString CameraLink::startFailureText() const
{
    return streamFailureText(m_failure);
}
