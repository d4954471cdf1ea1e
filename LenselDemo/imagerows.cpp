/*
 * Builds one panel per group of image settings, fills its controls from a loaded ImageSettings,
 * and gathers their present state into a new one. makeRows() creates the controls and keeps plain
 * pointers to them; the accessors and shown() work through those pointers. The panels belong to
 * the parent widget, so the pointers are usable only while the panels exist.
 */
#include "imagerows.h"

#include "colourbutton.h"
#include "setwindowstyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>

namespace {
QLabel* nameLabel(const char* text)
{
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setFixedWidth(kRowNameWidth);
    label->setStyleSheet(kRowNameStyle);
    return label;
}

QWidget* rowWith(QWidget* parent, QHBoxLayout* layout)
{
    auto* row = new QWidget(parent);
    // Setting the layout makes the row the parent of every widget in it. That is how controls
    // created without a parent get an owner and are deleted along with the row.
    row->setLayout(layout);
    return row;
}
} // namespace

ImageRows::ImageRows(QObject* parent)
    : QObject(parent)
{
}

QList<QWidget*> ImageRows::makeRows(QWidget* parent, const ImageSettings& loaded)
{
    // A braced list is evaluated left to right, so the rows are created in the order in which they
    // are returned.
    return { typeRow(parent, loaded), colourRow(parent, loaded), waterRow(parent, loaded),
             autoCaptureRow(parent, loaded) };
}

QWidget* ImageRows::typeRow(QWidget* parent, const ImageSettings& loaded)
{
    m_type = new QComboBox;
    // Index = the "FileFormat" code.
    m_type->addItems({ "JPG", "BMP", "TIF", "PNG" });
    // The stored code is used directly as the index, so reordering the items would change what
    // existing settings mean. ImageSettings::read() keeps the code within 0..3.
    m_type->setCurrentIndex(loaded.fileType);
    auto* layout = new QHBoxLayout;
    layout->addWidget(nameLabel("图像格式"));
    layout->addWidget(m_type, 1);
    return rowWith(parent, layout);
}

QWidget* ImageRows::colourRow(QWidget* parent, const ImageSettings& loaded)
{
    m_colour = new QComboBox;
    m_colour->setObjectName("colourModeBox");
    // Index = the "ColorMode" code, the stills' nColorType; the PDF export follows it too.
    m_colour->addItems({ QString::fromUtf8("彩色"), QString::fromUtf8("灰度"), QString::fromUtf8("黑白") });
    // As with the image type, item order is the stored code; read() keeps it within 0..2.
    m_colour->setCurrentIndex(loaded.colourMode);
    auto* layout = new QHBoxLayout;
    layout->addWidget(nameLabel("颜色模式"));
    layout->addWidget(m_colour, 1);
    return rowWith(parent, layout);
}

QWidget* ImageRows::waterRow(QWidget* parent, const ImageSettings& loaded)
{
    m_water = new QCheckBox(QString::fromUtf8("文字水印"));
    m_water->setFixedWidth(kRowNameWidth + 10);
    m_water->setChecked(loaded.water);
    m_waterText = new QLineEdit(loaded.waterText);
    m_waterText->setPlaceholderText(QString::fromUtf8("水印内容"));
    m_waterColour = new ColourButton(QString::fromUtf8("水印颜色"));
    m_waterColour->setColour(loaded.waterColour);
    m_waterFont = new QSpinBox;
    // The range has to be set before the value: a spin box starts with a maximum of 99 and would
    // cut a loaded size of 150 down to that.
    m_waterFont->setRange(ImageSettings::minFont, ImageSettings::maxFont);
    m_waterFont->setSuffix(" px");
    m_waterFont->setToolTip(QString::fromUtf8("水印字号（像素）"));
    m_waterFont->setValue(loaded.waterFont);
    auto* layout = new QHBoxLayout;
    layout->addWidget(m_water);
    layout->addWidget(m_waterText, 1);
    layout->addWidget(m_waterColour);
    layout->addWidget(m_waterFont);
    return rowWith(parent, layout);
}

QWidget* ImageRows::autoCaptureRow(QWidget* parent, const ImageSettings& loaded)
{
    m_autoCapture = new QCheckBox(QString::fromUtf8("自动拍摄"));
    m_autoCapture->setToolTip(QString::fromUtf8("新的一页放好并静止约一秒后自动拍摄"));
    m_autoCapture->setChecked(loaded.autoCapture);
    auto* layout = new QHBoxLayout;
    layout->addWidget(m_autoCapture);
    return rowWith(parent, layout);
}

ImageSettings ImageRows::shown() const
{
    ImageSettings s;
    // A combo box without a selection reports -1, which becomes code 0. Before makeRows() has run
    // the pointers are null, and each field falls back to the same default that ImageSettings
    // starts with.
    s.fileType = m_type ? std::max(0, m_type->currentIndex()) : 0;
    s.water = m_water && m_water->isChecked();
    s.waterText = m_waterText ? m_waterText->text() : QString();
    s.waterColour = m_waterColour ? m_waterColour->colour() : QColor(Qt::black);
    s.waterFont = m_waterFont ? m_waterFont->value() : 20;
    s.autoCapture = m_autoCapture && m_autoCapture->isChecked();
    s.colourMode = m_colour ? std::max(0, m_colour->currentIndex()) : 0;
    return s;
}
