#include "cammainwindow.h"
#include "qttranslations.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication a(argc, argv);
    installQtTranslations(a);
    CamMainWindow w(nullptr);
    w.setWindowTitle("Folium");
    w.show();
    return a.exec();
}
