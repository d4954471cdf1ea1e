// The reference for the programs' start-up and memory: an empty Qt 5 widget program, a
// window of the capture window's size and nothing in it.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(840, 480);
    window.setWindowTitle("Empty");
    window.show();
    return app.exec();
}
