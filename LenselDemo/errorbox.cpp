/*
 * Gives a caller's message box the shared failure look; showing it stays with the caller.
 */
#include "errorbox.h"

#include <QMessageBox>
#include <QObject>

void styleErrorBox(QMessageBox& box, const QString& text)
{
    box.setStyleSheet(QString::fromUtf8("font:12pt '宋体'"));
    box.setWindowTitle(QObject::tr("错误"));
    box.setText(text);
    box.setIcon(QMessageBox::Critical);
    box.addButton(QObject::tr("确定"), QMessageBox::ActionRole);
}
