#include "cammainwindow.h"
#include "qttranslations.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // The capture window draws nothing with OpenGL, yet Qt's X11 platform loads the GL
    // driver at the first window only to choose its visual: with Mesa's software one,
    // LLVM and all, that was a third of the start-up. Unless the user chose otherwise, it
    // is left out for this process; the variable is taken back once the window exists, so
    // that the programs a capture is opened in get the environment as it was.
    const bool glChosen = qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    if (!glChosen)
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication a(argc, argv);
    installQtTranslations(a);
    CamMainWindow w(nullptr);
    w.setWindowTitle("Folium");
    w.show();
    if (!glChosen)
        qunsetenv("QT_XCB_GL_INTEGRATION");
    return a.exec();
}
