#include "modalwatcher.h"

#include <QAbstractButton>
#include <QApplication>

ModalWatcher::ModalWatcher(QWidget** watched)
    : m_watched(watched)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
    m_timer.start(10);
}

void ModalWatcher::poll()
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
