#include "handsfreecapture.h"

#include "scenewatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMutexLocker>
#include <QWidget>

HandsFreeCapture::HandsFreeCapture(QWidget* window, QMutex* frameLock, StillSceneDetector::Tuning tuning)
    : QObject(window)
    , m_window(window)
    , m_frameLock(frameLock)
    , m_watcher(new SceneWatcher(tuning))
{
    m_thread.setObjectName("scene"); // the OS thread's name too (Qt sets it at start)
    m_watcher->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_watcher, &QObject::deleteLater);
    // Watcher thread -> GUI thread: queued signals.
    connect(m_watcher, &SceneWatcher::analysed, this, &HandsFreeCapture::onAnalysed, Qt::QueuedConnection);
    connect(m_watcher, &SceneWatcher::settled, this, &HandsFreeCapture::onSettled, Qt::QueuedConnection);
    m_thread.start();
    window->installEventFilter(this); // hidden (the bridge's window between pages): no analysis
}

HandsFreeCapture::~HandsFreeCapture()
{
    {
        QMutexLocker lock(m_frameLock);
        m_watching = false;
    }
    // The watcher goes with its thread (deleteLater on finished, run on that thread).
    m_thread.quit();
    m_thread.wait();
}

void HandsFreeCapture::setScanButton(QAbstractButton* scan)
{
    m_scan = scan;
    connect(scan, &QAbstractButton::clicked, this, &HandsFreeCapture::onScanClicked);
}

void HandsFreeCapture::setPageExpected(std::function<bool()> expected)
{
    m_pageExpected = std::move(expected);
}

void HandsFreeCapture::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    m_progress = 0;
    if (on) // GUI thread -> watcher thread: queued
        QMetaObject::invokeMethod(m_watcher, &SceneWatcher::reset, Qt::QueuedConnection);
    updateWatching();
    m_window->update();
}

void HandsFreeCapture::updateWatching()
{
    const bool watching = m_on && m_window->isVisible();
    // GUI thread -> frame thread: under the frame lock.
    QMutexLocker lock(m_frameLock);
    m_watching = watching;
}

bool HandsFreeCapture::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        updateWatching();
    return QObject::eventFilter(watched, event);
}

void HandsFreeCapture::offerFrame(const uchar* rgb, int width, int height)
{
    if (m_watching)
        m_watcher->offer(rgb, width, height);
}

bool HandsFreeCapture::mayCapture() const
{
    // Never behind a settings window or a message box, nor while the controls are off.
    return m_scan && m_scan->isEnabled() && m_window->isVisible() && !m_window->isMinimized()
        && !QApplication::activeModalWidget();
}

std::optional<double> HandsFreeCapture::armedProgress() const
{
    if (!m_on || !mayCapture())
        return std::nullopt;
    return m_progress;
}

void HandsFreeCapture::onAnalysed(double progress)
{
    if (m_pageExpected) {
        const bool expected = m_pageExpected();
        if (expected != m_sentPageExpected) {
            m_sentPageExpected = expected;
            QMetaObject::invokeMethod(m_watcher, "setPageExpected", Qt::QueuedConnection, Q_ARG(bool, expected));
        }
    }
    if (m_on && progress != m_progress) {
        m_progress = progress;
        m_window->update();
    }
    emit frameAnalysed();
}

void HandsFreeCapture::onSettled()
{
    if (m_on && mayCapture()) {
        m_scan->click(); // the capture itself answers the watcher (onScanClicked)
        return;
    }
    QMetaObject::invokeMethod(m_watcher, &SceneWatcher::declined, Qt::QueuedConnection);
}

void HandsFreeCapture::onScanClicked()
{
    if (!m_on)
        return;
    m_progress = 0;
    QMetaObject::invokeMethod(m_watcher, &SceneWatcher::captured, Qt::QueuedConnection);
}
