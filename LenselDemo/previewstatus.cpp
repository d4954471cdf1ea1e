/*
 * Turns a running frame count and a clock into a state, and the state into a message over the
 * dimmed picture. A stall is noticed only when update() is called; message() and draw() just read
 * the state.
 */
#include "previewstatus.h"

#include "cameramessages.h"

#include <QFont>
#include <QPainter>
#include <QRect>

void PreviewStatus::streamStarted(quint64 frames, qint64 nowMs)
{
    m_state = State::Idle;
    // The baseline for update(): frames counted before this stream do not make it Live.
    m_frames = frames;
    m_lastFrameMs = nowMs;
}

void PreviewStatus::streamStopped()
{
    m_state = State::Idle;
}

void PreviewStatus::cameraGone()
{
    m_state = State::Disconnected;
}

bool PreviewStatus::update(quint64 frames, qint64 nowMs)
{
    const State before = m_state;
    if (frames != m_frames) {
        m_frames = frames;
        m_lastFrameMs = nowMs;
        // Only Live can stall, so a stream yet to deliver stays Idle. With the last change seen at
        // 5000, 5999 is still Live and 6000 is Stalled.
        m_state = State::Live;
    } else if (m_state == State::Live && nowMs - m_lastFrameMs >= stallMs) {
        m_state = State::Stalled;
    }
    return m_state != before;
}

bool PreviewStatus::paused(qint64 nowMs) const
{
    // Idle is excluded because m_lastFrameMs may then hold the stream's start, not a frame's time.
    return (m_state == State::Live || m_state == State::Stalled) && nowMs - m_lastFrameMs >= pauseMs;
}

QString PreviewStatus::message() const
{
    switch (m_state) {
    case State::Stalled:
        return QString::fromUtf8(kCameraStoppedText);
    case State::Disconnected:
        return QString::fromUtf8(kCameraDisconnectedText);
    case State::Idle:
    case State::Live:
        break;
    }
    return QString();
}

void PreviewStatus::draw(QPainter& painter, const QRect& picture) const
{
    const QString text = message();
    // Without a message the picture is not dimmed either.
    if (text.isEmpty() || picture.isEmpty())
        return;
    painter.save();
    painter.fillRect(picture, QColor(0, 0, 0, 140));
    QFont font = painter.font();
    font.setPixelSize(18);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(picture.adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, text);
    painter.restore();
}
