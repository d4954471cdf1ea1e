#include "camerabutton.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

CameraButton::CameraButton(QObject* parent)
    : QObject(parent)
{
}

CameraButton::~CameraButton()
{
    close();
}

void CameraButton::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool CameraButton::watch(const QString& path)
{
    if (path == m_path && (m_fd >= 0 || path.isEmpty()))
        return m_fd >= 0;
    close();
    m_path = path;
    if (path.isEmpty())
        return false;
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        // Most often the user may not read input devices: the window's keys still work.
        qDebug("camera button %s: %s\n", path.toLocal8Bit().constData(), strerror(errno));
        return false;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CameraButton::readEvents);
    return true;
}

void CameraButton::readEvents()
{
    input_event events[16];
    for (;;) {
        const ssize_t n = ::read(m_fd, events, sizeof events);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            close(); // unplugged (ENODEV): the next camera brings its own
            return;
        }
        for (size_t i = 0; i < size_t(n) / sizeof events[0]; ++i) {
            // A press; its release (0) and the key's repeats (2) are no new capture.
            if (events[i].type == EV_KEY && events[i].code == KEY_CAMERA && events[i].value == 1)
                emit pressed();
        }
    }
}
