#ifndef IMAGEROWS_H
#define IMAGEROWS_H

#include "imagesettings.h"

#include <QList>
#include <QObject>

class ColourButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QWidget;

// The settings window's rows for the image type ("图像格式"), the colour mode ("颜色模式"), the text watermark
// ("文字水印") and hands-free capture ("自动拍摄"): their controls, loaded from and read
// back into ImageSettings. The window places and colours the rows.
class ImageRows : public QObject
{
    Q_OBJECT

public:
    explicit ImageRows(QObject* parent = nullptr);

    // The three row panels, children of `parent`, their controls showing `loaded`.
    QList<QWidget*> makeRows(QWidget* parent, const ImageSettings& loaded);
    // What the controls show now.
    ImageSettings shown() const;

    QComboBox* type() const { return m_type; }
    QCheckBox* water() const { return m_water; }
    QLineEdit* waterText() const { return m_waterText; }
    ColourButton* waterColour() const { return m_waterColour; }
    QSpinBox* waterFont() const { return m_waterFont; }
    QCheckBox* autoCapture() const { return m_autoCapture; }
    QComboBox* colourMode() const { return m_colour; }

private:
    QWidget* typeRow(QWidget* parent, const ImageSettings& loaded);
    QWidget* colourRow(QWidget* parent, const ImageSettings& loaded);
    QWidget* waterRow(QWidget* parent, const ImageSettings& loaded);
    QWidget* autoCaptureRow(QWidget* parent, const ImageSettings& loaded);

    QComboBox* m_type = nullptr;
    QComboBox* m_colour = nullptr;
    QCheckBox* m_water = nullptr;
    QLineEdit* m_waterText = nullptr;
    ColourButton* m_waterColour = nullptr;
    QSpinBox* m_waterFont = nullptr;
    QCheckBox* m_autoCapture = nullptr;
};

#endif // IMAGEROWS_H
