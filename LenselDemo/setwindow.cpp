// Placeholder: the full settings window replaces this. Holds the public state only.
#include "setwindow.h"
#include "ui_setwindow.h"

SetWindow::SetWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::SetWindow)
{
    ui->setupUi(this);
}
SetWindow::~SetWindow() { delete ui; }
void SetWindow::InitUI() {}
void SetWindow::InitTitleBar() {}
void SetWindow::InitUIData(int, QStringList, QStringList, QStringList) {}
void SetWindow::imgEditParUI() {}
void SetWindow::setWidgetBackgroundColor(QWidget*, QColor) {}
void SetWindow::deviceParUIDev(QString, QString, int, int, QStringList, bool, bool) {}
void SetWindow::deviceParUIResolution(QString, QString, int, int, QStringList, bool, bool) {}
void SetWindow::onBtnSaveClicked() {}
void SetWindow::comboboxCurrentIndexChanged(int) {}
void SetWindow::on_FileButton_clicked() {}
void SetWindow::onButtonCloseClicked() {}
