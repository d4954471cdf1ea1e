// Placeholder: the bridge replaces this.
#include "cammainwindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication a(argc, argv);
    auto* w = new CamMainWindow(nullptr);
    w->ShowCommitButton(true);
    return a.exec();
}
