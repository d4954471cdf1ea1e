#ifndef CAMERALINK_H
#define CAMERALINK_H

#include <QObject>
#include <QString>

#include <optional>

class CameraButton;
class LenselExtras;
class VideoNodeWatcher;

// What the capture window learns of its camera beyond the C interface, through the
// SDK's additions (lenselextra.h): why a start failed, that the camera was unplugged,
// when a camera may be back (a video node appeared), its own capture button, and the
// picture controls the user kept for it. Without the additions (the maker's library) it
// knows nothing of these, and the window does as it did without it.
class CameraLink : public QObject
{
    Q_OBJECT

public:
    CameraLink(const LenselExtras& extras, QObject* parent = nullptr,
               const QString& devFolder = QStringLiteral("/dev"));

    // Before the window tries one or more cameras: what failed before is forgotten.
    void beginStarts();
    // Right after a start of `device` failed: keeps its cause (of the first that failed).
    void startFailed(int device = -1);
    // A stream of this camera has started: its button is read, its kept controls set.
    void started(int device);
    // The window stopped the stream.
    void stopped();
    // After frames stopped coming: whether the stream ended because the camera went.
    // Then the camera is waited for (mayBeBack), until stopWaiting or the next start.
    bool unplugged();
    bool waiting() const;
    void stopWaiting();

    // What to tell the user about the starts that failed, by the cause of the first.
    QString startFailureText() const;

    const LenselExtras& extras() const { return m_extras; }

signals:
    // The camera's own button was pressed.
    void buttonPressed();
    // A video node appeared while the camera was waited for.
    void mayBeBack();
    // What became of the camera, for those who tell others (the bridge's pages): it was
    // unplugged, it streams again after that, another program holds it at a start.
    void cameraGone(int device);
    void cameraBack(int device);
    void cameraBusy(int device);

private:
    const LenselExtras& m_extras;
    std::optional<int> m_failure; // the errno of the first failed start since beginStarts
    bool m_failed = false;
    int m_device = -1; // the camera started last
    bool m_gone = false; // unplugged, and no stream has started since
    VideoNodeWatcher* m_watcher = nullptr;
    CameraButton* m_button = nullptr;
};

#endif // CAMERALINK_H
