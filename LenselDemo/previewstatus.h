#ifndef PREVIEWSTATUS_H
#define PREVIEWSTATUS_H

#include <QString>
#include <QtGlobal>

class QPainter;
class QRect;

// What the live picture says besides itself. While frames come it says nothing. Once
// none has come for a second, the picture shown is the camera's last one: the preview
// dims it and says that the camera stopped, until frames come again. Each kind of
// trouble is a state of its own with its own message, so that others (a camera
// unplugged, say) can be added here.
class PreviewStatus
{
public:
    enum class State
    {
        Idle, // no stream, or no frame of it yet
        Live,
        Stalled, // frames came, then none for stallMs
        Disconnected, // the camera was unplugged; its last picture stays, dimmed
    };
    static constexpr qint64 stallMs = 1000;

    // A stream starts, with the count of frames delivered before it; or it stops.
    void streamStarted(quint64 frames, qint64 nowMs);
    void streamStopped();
    // The camera went (its stream ended for lack of the device): says so until a stream
    // starts again.
    void cameraGone();
    // The count of frames delivered so far, and the time (steady, in ms): true when the
    // state changed.
    bool update(quint64 frames, qint64 nowMs);

    // Frames came, and none for pauseMs now: a sign to ask whether the camera is still
    // there, long before the stall is told.
    bool paused(qint64 nowMs) const;
    static constexpr qint64 pauseMs = 300;

    State state() const { return m_state; }
    // Empty while there is nothing to say.
    QString message() const;
    // The message over the picture drawn at `picture`, which it dims.
    void draw(QPainter& painter, const QRect& picture) const;

private:
    State m_state = State::Idle;
    quint64 m_frames = 0;
    qint64 m_lastFrameMs = 0; // when the count last moved
};

#endif // PREVIEWSTATUS_H
