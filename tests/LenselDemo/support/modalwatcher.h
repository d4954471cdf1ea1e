#ifndef MODALWATCHER_H
#define MODALWATCHER_H

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>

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
    explicit ModalWatcher(QWidget** watched = nullptr)
        : m_watched(watched)
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
        m_timer.start(10);
    }

    QList<SeenBox> seen;

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        SeenBox s;
        s.text = box->text();
        s.title = box->windowTitle();
        s.styleSheet = box->styleSheet();
        s.icon = box->icon();
        for (QAbstractButton* b : box->buttons()) {
            s.buttons << b->text();
            s.roles << box->buttonRole(b);
        }
        s.hadParent = box->parentWidget() != nullptr;
        s.hadWindowModality = box->isModal();
        s.windowVisible = m_watched && *m_watched && (*m_watched)->isVisible();
        seen << s;
        if (!box->buttons().isEmpty())
            box->buttons().first()->click();
        else
            box->reject();
    }

    QTimer m_timer;
    QWidget** m_watched;
};

#endif // MODALWATCHER_H
