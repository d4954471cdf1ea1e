#ifndef RECORDINGDEVICE_H
#define RECORDINGDEVICE_H

// A paint device that draws nothing and keeps a list of what was asked of it: filled
// paths, images with their target rectangles, text with its position, and the painter
// state at each call. At 96 dpi, like a QImage, so font metrics agree with images.

#include <QBrush>
#include <QFont>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVector>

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
    RecordingEngine();
    QVector<RecordedCall> calls;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override;
    void drawPath(const QPainterPath& path) override;
    void drawRects(const QRectF* rects, int count) override;
    void drawRects(const QRect* rects, int count) override;
    void drawLines(const QLineF* lines, int count) override;
    void drawLines(const QLine* lines, int count) override;
    void drawEllipse(const QRectF& r) override;
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override;
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode) override;
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override;
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override;
    void drawTextItem(const QPointF& p, const QTextItem& item) override;

    QVector<RecordedCall> of(RecordedCall::Kind kind) const;

private:
    RecordedCall& record(RecordedCall::Kind kind, const QRectF& rect);

    QBrush m_brush;
    QPen m_pen;
    QFont m_font;
    QPainter::RenderHints m_hints;
};

class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QSize size = QSize(600, 600));
    QPaintEngine* paintEngine() const override { return &m_engine; }
    QVector<RecordedCall>& calls() const { return m_engine.calls; }
    const RecordingEngine& engine() const { return m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override;

private:
    QSize m_size;
    mutable RecordingEngine m_engine;
};

#endif // RECORDINGDEVICE_H
