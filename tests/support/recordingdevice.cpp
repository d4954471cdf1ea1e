#include "recordingdevice.h"

#include <QImage>
#include <QLineF>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QTextItem>

#include <climits>

RecordingEngine::RecordingEngine()
    : QPaintEngine(QPaintEngine::AllFeatures)
{
}

void RecordingEngine::updateState(const QPaintEngineState& state)
{
    const QPaintEngine::DirtyFlags f = state.state();
    if (f & DirtyBrush)
        m_brush = state.brush();
    if (f & DirtyPen)
        m_pen = state.pen();
    if (f & DirtyFont)
        m_font = state.font();
    if (f & DirtyHints)
        m_hints = state.renderHints();
}

void RecordingEngine::drawPath(const QPainterPath& path)
{
    record(RecordedCall::Path, path.boundingRect());
}

void RecordingEngine::drawRects(const QRectF* rects, int count)
{
    for (int i = 0; i < count; ++i)
        record(RecordedCall::Other, rects[i]);
}

void RecordingEngine::drawRects(const QRect* rects, int count)
{
    for (int i = 0; i < count; ++i)
        record(RecordedCall::Other, QRectF(rects[i]));
}

void RecordingEngine::drawLines(const QLineF* lines, int count)
{
    for (int i = 0; i < count; ++i)
        record(RecordedCall::Other, QRectF(lines[i].p1(), lines[i].p2()).normalized());
}

void RecordingEngine::drawLines(const QLine* lines, int count)
{
    for (int i = 0; i < count; ++i)
        record(RecordedCall::Other, QRectF(lines[i].p1(), lines[i].p2()).normalized());
}

void RecordingEngine::drawEllipse(const QRectF& r)
{
    record(RecordedCall::Other, r);
}

void RecordingEngine::drawPolygon(const QPointF* points, int count, PolygonDrawMode)
{
    record(RecordedCall::Other, QPolygonF(QVector<QPointF>(points, points + count)).boundingRect());
}

void RecordingEngine::drawPolygon(const QPoint* points, int count, PolygonDrawMode)
{
    record(RecordedCall::Other, QRectF(QPolygon(QVector<QPoint>(points, points + count)).boundingRect()));
}

void RecordingEngine::drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr)
{
    RecordedCall& c = record(RecordedCall::Image, r);
    c.source = sr;
    c.imageSize = pm.size();
}

void RecordingEngine::drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags)
{
    RecordedCall& c = record(RecordedCall::Image, r);
    c.source = sr;
    c.imageSize = image.size();
}

void RecordingEngine::drawTextItem(const QPointF& p, const QTextItem& item)
{
    RecordedCall& c = record(RecordedCall::Text, QRectF(p, QSizeF()));
    c.text = item.text();
}

QVector<RecordedCall> RecordingEngine::of(RecordedCall::Kind kind) const
{
    QVector<RecordedCall> out;
    for (const RecordedCall& c : calls)
        if (c.kind == kind)
            out << c;
    return out;
}

RecordedCall& RecordingEngine::record(RecordedCall::Kind kind, const QRectF& rect)
{
    RecordedCall c;
    c.kind = kind;
    c.rect = rect;
    c.brush = m_brush;
    c.pen = m_pen;
    c.font = m_font;
    c.hints = m_hints;
    calls << c;
    return calls.last();
}

RecordingDevice::RecordingDevice(QSize size)
    : m_size(size)
{
}

int RecordingDevice::metric(PaintDeviceMetric m) const
{
    switch (m) {
    case PdmWidth:
        return m_size.width();
    case PdmHeight:
        return m_size.height();
    case PdmWidthMM:
        return m_size.width() * 254 / 960;
    case PdmHeightMM:
        return m_size.height() * 254 / 960;
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return QImage(1, 1, QImage::Format_ARGB32).logicalDpiX();
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
}
