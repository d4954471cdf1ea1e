#ifndef ERRORBOX_H
#define ERRORBOX_H

#include <QString>

class QMessageBox;

// The one look of the programs' failure boxes: "错误", a critical icon, the text in
// 12-point 宋体 and one button "确定".
void styleErrorBox(QMessageBox& box, const QString& text);

#endif // ERRORBOX_H
