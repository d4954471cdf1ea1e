#ifndef HANDSFREECAPTURE_H
#define HANDSFREECAPTURE_H

#include "stillscenedetector.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <optional>

class QAbstractButton;
class QMutex;
class QWidget;
class SceneWatcher;

// Hands-free capture for the capture window: while it is on, a page put under the
// camera that then holds still for about a second is captured by pressing the scan
// button, so it takes exactly the path of a click.
//
// Three threads meet here. The frame thread hands a small grey copy of each frame to
// the watcher's thread (one queued call, at most one waiting); the watcher answers the
// GUI thread with queued signals; the GUI thread answers the watcher with queued calls.
// Whether frames are wanted at all is the one value shared under the frame lock (see
// docs/threads.md).
class HandsFreeCapture : public QObject
{
    Q_OBJECT

public:
    // `frameLock` guards the frame callback's shared state (the window's frame lock).
    HandsFreeCapture(QWidget* window, QMutex* frameLock, StillSceneDetector::Tuning tuning = {});
    ~HandsFreeCapture() override;

    // Pressed for each capture; each of its clicks, by hand or not, counts as a capture.
    void setScanButton(QAbstractButton* scan);
    // Whether stills are cropped to the page (then a scene without one is not taken).
    void setPageExpected(std::function<bool()> expected);

    void setOn(bool on);
    bool isOn() const { return m_on; }

    // Frame thread, with the frame lock held: the frame as the SDK delivers it.
    void offerFrame(const uchar* rgb, int width, int height);

    // What the preview shows over the picture: nothing while not armed, else how far
    // the still second has run (0 to 1).
    std::optional<double> armedProgress() const;

signals:
    // After every frame the watcher looked at.
    void frameAnalysed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool mayCapture() const;
    void updateWatching(); // frames are looked at only while on and the window shows
    void onAnalysed(double progress);
    void onSettled();
    void onScanClicked();

    QWidget* m_window;
    QMutex* m_frameLock;
    QPointer<QAbstractButton> m_scan;
    std::function<bool()> m_pageExpected;
    bool m_on = false; // GUI thread
    bool m_sentPageExpected = false; // what the watcher was last told
    double m_progress = 0; // GUI thread

    bool m_watching = false; // under m_frameLock: the frame thread offers frames

    QThread m_thread;
    SceneWatcher* m_watcher; // lives on m_thread, and is deleted there when it ends
};

#endif // HANDSFREECAPTURE_H
