/*
 * Stands in for a real paint target so that a test can look at what a widget painted as data. A
 * QPainter opened on the device gets the engine the device holds. It reports each change of state
 * through updateState(), which keeps a running copy, and each drawing call goes through record(),
 * which stamps that copy on a new entry of one list. begin() does not clear the list, so calls
 * from several painters pile up in the order they were made until a test empties it through
 * calls().
 */
#ifndef WIDGETS_RECORDINGDEVICE_H
#define WIDGETS_RECORDINGDEVICE_H

// A paint device that draws nothing and keeps a list of what was asked of it: filled
// paths, images with their target rectangles, text with its position, and the painter
// state at each call. At 96 dpi, like a QImage, so font metrics agree with images.

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <QVector>

// Which fields mean something depends on the kind: source and imageSize are filled for Image only
// and text for Text only, while the rectangle and the painter state are set for every kind.
struct RecordedCall
{
    enum Kind
    {
        Path,
        Image,
        Text,
        Other
    };
    Kind kind = Other;
    QRectF rect; // path bounds, image target, or (text position, 0 x 0)
    QRectF source; // image source rectangle
    QSize imageSize; // image drawn
    QString text; // text drawn
    QBrush brush; // state at the call
    QPen pen;
    QFont font;
    QPainter::RenderHints hints;
};

class RecordingEngine : public QPaintEngine
{
public:
    // With every feature claimed, QPainter leaves gradients, transforms and the like to the engine
    // instead of breaking them into simpler calls.
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    QVector<RecordedCall> calls;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override
    {
        // The flags name what changed since the last report, so anything not flagged has to keep
        // its earlier value. The transform is not copied: a recorded rectangle does not show a
        // scale or translation in force.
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

    void drawPath(const QPainterPath& path) override { record(RecordedCall::Path, path.boundingRect()); }
    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            record(RecordedCall::Other, rects[i]);
    }
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            record(RecordedCall::Other, QRectF(rects[i]));
    }
    void drawLines(const QLineF* lines, int count) override
    {
        // Normalized because a line may run left or upwards: (10,5) to (2,9) spans -8 x 4 and is
        // kept as x 2, y 5, 8 x 4.
        for (int i = 0; i < count; ++i)
            record(RecordedCall::Other, QRectF(lines[i].p1(), lines[i].p2()).normalized());
    }
    void drawLines(const QLine* lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            record(RecordedCall::Other, QRectF(lines[i].p1(), lines[i].p2()).normalized());
    }
    void drawEllipse(const QRectF& r) override { record(RecordedCall::Other, r); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override
    {
        record(RecordedCall::Other, QPolygonF(QVector<QPointF>(points, points + count)).boundingRect());
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode) override
    {
        // The integer bounds count pixels inclusively: points from 0 to 10 give a width of 11,
        // where the QPointF overload gives 10.
        record(RecordedCall::Other, QRectF(QPolygon(QVector<QPoint>(points, points + count)).boundingRect()));
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        RecordedCall& c = record(RecordedCall::Image, r);
        c.source = sr;
        c.imageSize = pm.size();
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override
    {
        RecordedCall& c = record(RecordedCall::Image, r);
        c.source = sr;
        c.imageSize = image.size();
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // The point is where the text's baseline starts, not its top left corner.
        RecordedCall& c = record(RecordedCall::Text, QRectF(p, QSizeF()));
        c.text = item.text();
    }

    QVector<RecordedCall> of(RecordedCall::Kind kind) const
    {
        QVector<RecordedCall> out;
        for (const RecordedCall& c : calls)
            if (c.kind == kind)
                out << c;
        return out;
    }

private:
    // The reference points into the list and holds only until the next call is recorded, so
    // callers fill in their extra fields at once.
    RecordedCall& record(RecordedCall::Kind kind, const QRectF& rect)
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

    QBrush m_brush;
    QPen m_pen;
    QFont m_font;
    QPainter::RenderHints m_hints;
};

class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QSize size = QSize(600, 600))
        : m_size(size)
    {
    }
    QPaintEngine* paintEngine() const override { return &m_engine; }
    QVector<RecordedCall>& calls() const { return m_engine.calls; }
    const RecordingEngine& engine() const { return m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            // 254 / 960 is 25.4 mm per inch over 96 dots, kept in integers: 600 pixels give 158
            // mm, rounded down.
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
            // Qt reads this metric as the ratio times this scale, so the bare scale means a ratio
            // of exactly 1.
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    // Mutable because paintEngine() is const in Qt but has to hand out an engine that can be
    // written to.
    mutable RecordingEngine m_engine;
};

#endif // WIDGETS_RECORDINGDEVICE_H
