#include "capturekeys.h"

#include <QAbstractButton>
#include <QShortcut>
#include <QWidget>

CaptureKeys::CaptureKeys(QWidget* window, QAbstractButton* scan, QAbstractButton* upload)
    : QObject(window)
    , m_scan(scan)
    , m_upload(upload)
{
    bindAll(window);
    scan->setToolTip(QString::fromUtf8("扫描（空格键或回车键）"));
    upload->setToolTip(QString::fromUtf8("上传（Ctrl+回车键）"));
}

void CaptureKeys::alsoIn(QWidget* other)
{
    if (other)
        bindAll(other);
}

void CaptureKeys::bindAll(QWidget* window)
{
    // The camera key as the desktop passes it on (XF86WebCam, and Qt's own camera key).
    for (int key :
         { int(Qt::Key_Space), int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_WebCam), int(Qt::Key_Camera) })
        bind(window, key, m_scan, false);
    for (int key : { int(Qt::CTRL | Qt::Key_Return), int(Qt::CTRL | Qt::Key_Enter) })
        bind(window, key, m_upload, true);
}

void CaptureKeys::bind(QWidget* window, int key, QAbstractButton* button, bool onlyWhenShown)
{
    auto* shortcut = new QShortcut(QKeySequence(key), window); // owned by the window
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    // The button is this object's window's, which outlives every window bound here.
    connect(shortcut, &QShortcut::activated, button, [button, onlyWhenShown] {
        // The upload button is hidden outside web mode; a hidden button's click would
        // still run its slot.
        if (button->isEnabled() && !(onlyWhenShown && button->isHidden()))
            button->click();
    });
}
