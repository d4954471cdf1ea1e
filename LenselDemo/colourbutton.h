#ifndef COLOURBUTTON_H
#define COLOURBUTTON_H

#include <QColor>
#include <QPushButton>
#include <QString>

#include <functional>

// A small button that shows a colour and lets the user pick another.
class ColourButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ColourButton(const QString& caption, QWidget* parent = nullptr);

    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);

    // The colour chooser: current colour, parent and caption in, the chosen colour out
    // (invalid when cancelled). Tests swap it so that no modal dialog blocks.
    using Chooser = std::function<QColor(const QColor& current, QWidget* parent, const QString& caption)>;
    static Chooser choose;
    static QColor chooseWithDialog(const QColor& current, QWidget* parent, const QString& caption);

private:
    void pick();

    QColor m_colour = Qt::black;
    QString m_caption;
};

#endif // COLOURBUTTON_H
