#include "cammainwindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication a(argc, argv);
    CamMainWindow w(nullptr);
    w.setWindowTitle("Folium");
    w.show();
    return a.exec();
}
