/*
 * Picks the user's message for a failed start from its errno; a missing cause becomes 0, which
 * matches no case and gives the general text.
 */
#include "cameramessages.h"

#include <cerrno>

QString streamFailureText(std::optional<int> cause)
{
    switch (cause.value_or(0)) {
    case EBUSY:
        return QString::fromUtf8(kCameraBusyText);
    case ENOSPC:
        return QString::fromUtf8(kNoBandwidthText);
    case EACCES:
    case EPERM:
        return QString::fromUtf8(kNoAccessText);
    case ENODEV:
    case ENOENT:
        return QString::fromUtf8(kCameraDisconnectedText);
    default:
        return QString::fromUtf8(kNoStreamText);
    }
}
