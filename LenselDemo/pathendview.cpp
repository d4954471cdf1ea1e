#include "pathendview.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

namespace {

void showEnd(QTextEdit* box)
{
    // The box scrolls to its cursor whenever it lays the text out again: a cursor at the
    // end keeps the end in view.
    box->moveCursor(QTextCursor::End);
    box->ensureCursorVisible();
}

} // namespace

void keepPathEndInView(QTextEdit* box)
{
    QObject::connect(box, &QTextEdit::textChanged, box, [box] {
        box->setToolTip(box->toPlainText());
        showEnd(box);
    });
    // The range changes when the text is laid out again or the box is resized.
    QObject::connect(box->horizontalScrollBar(), &QScrollBar::rangeChanged, box, [box] { showEnd(box); });
    box->setToolTip(box->toPlainText());
    showEnd(box);
}
