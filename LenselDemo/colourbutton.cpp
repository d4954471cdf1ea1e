/*
 * A click hands the current colour to the replaceable chooser and shows what comes back. The
 * stored colour and the style sheet change together in setColour, so they cannot drift apart.
 */
#include "colourbutton.h"

#include <QColorDialog>

ColourButton::Chooser ColourButton::choose = &ColourButton::chooseWithDialog;

QColor ColourButton::chooseWithDialog(const QColor& current, QWidget* parent, const QString& caption)
{
    return QColorDialog::getColor(current, parent, caption);
}

ColourButton::ColourButton(const QString& caption, QWidget* parent)
    : QPushButton(parent)
    , m_caption(caption)
{
    setFixedSize(36, 24);
    setToolTip(caption);
    setColour(m_colour);
    connect(this, &QPushButton::clicked, this, &ColourButton::pick);
}

void ColourButton::setColour(const QColor& colour)
{
    m_colour = colour;
    setStyleSheet(QString("QPushButton{background-color:rgb(%1,%2,%3);border:1px solid rgb(192,192,192);"
                          "border-radius:4px;}")
                      .arg(colour.red())
                      .arg(colour.green())
                      .arg(colour.blue()));
}

void ColourButton::pick()
{
    // An empty chooser counts as a cancel. The parent is the top-level window because a child
    // dialog would inherit this button's style sheet.
    const QColor chosen = choose ? choose(m_colour, window(), m_caption) : QColor();
    // A cancelled dialog keeps the colour.
    if (chosen.isValid())
        setColour(chosen);
}
