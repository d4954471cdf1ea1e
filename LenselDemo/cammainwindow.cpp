// Placeholder: the full capture window replaces this.
#include "cammainwindow.h"
#include "ui_cammainwindow.h"

#include "lensel.h"
#include "setwindow.h"
#include "titlebar.h"
#include "uiresources.h"

CamMainWindow* g_Camself = nullptr;
QImage* g_Camimage = nullptr;
QMutex MutexCamDataBuffLock;

CamMainWindow::CamMainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::CamMainWindow)
{
    ui->setupUi(this);
    initUiResources();
    g_Camself = this;
}
CamMainWindow::~CamMainWindow()
{
    QMutexLocker lock(&MutexCamDataBuffLock);
    g_Camself = nullptr;
    delete ui;
}
void CamMainWindow::InitDataP() {}
int CamMainWindow::InitSDK() { return 1; }
void CamMainWindow::initUI() {}
void CamMainWindow::initConnection() {}
void CamMainWindow::UIIsShow(int, bool) {}
void CamMainWindow::ShowCommitButton(bool bIsShow) { m_bIsShowCommit = bIsShow; }
void CamMainWindow::addItem(QString) {}
void CamMainWindow::PreviewImage() {}
void CamMainWindow::ReshUI() {}
int CamMainWindow::ReceiveImage(void*, int, int, int, int) { return 0; }
void CamMainWindow::slotScanBtnClicked() {}
void CamMainWindow::slotOneTOneBtnClicked() {}
void CamMainWindow::slotZoomInBtnClicked() {}
void CamMainWindow::slotZoomOutBtnClicked() {}
void CamMainWindow::slotRotateLeftBtnClicked() {}
void CamMainWindow::slotRotateRightBtnClicked() {}
void CamMainWindow::slotCutBtnClicked() {}
void CamMainWindow::slotbookBtnClicked() {}
void CamMainWindow::slotSaveBtnClicked() {}
void CamMainWindow::slotImgListViewPressed(const QModelIndex) {}
void CamMainWindow::onButtonMinClicked() {}
void CamMainWindow::onButtonRestoreClicked() {}
void CamMainWindow::onButtonMaxClicked() {}
void CamMainWindow::onButtonCloseClicked() {}
void CamMainWindow::onButtonSetClicked() {}
void CamMainWindow::paintEvent(QPaintEvent* event) { QMainWindow::paintEvent(event); }
