#ifndef MODALWATCHER_H
#define MODALWATCHER_H

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QWidget;

// What a modal message box showed before it was answered.
struct SeenBox
{
    QString text;
    QString title;
    QString styleSheet;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QList<QMessageBox::ButtonRole> roles;
    bool hadParent = false;
    bool hadWindowModality = false;
    bool windowVisible = false; // the watched window was on screen while the box was up
};

// Answers every modal message box that comes up while it lives (first button), from
// a timer that runs inside the box's own event loop, and keeps what each one showed.
class ModalWatcher : public QObject
{
public:
    explicit ModalWatcher(QWidget** watched = nullptr);

    QList<SeenBox> seen;

private:
    void poll();

    QTimer m_timer;
    QWidget** m_watched;
};

#endif // MODALWATCHER_H
