#include "cammainwindow.h"
#include "ui_cammainwindow.h"

#include "bookmode.h"
#include "camerachoice.h"
#include "cameralink.h"
#include "cameramessages.h"
#include "cameraresolutions.h"
#include "capturekeys.h"
#include "captureparam.h"
#include "capturepath.h"
#include "captureseries.h"
#include "capturesettings.h"
#include "errorbox.h"
#include "handsfreecapture.h"
#include "imagesettings.h"
#include "lensel.h"
#include "lenselextras.h"
#include "picitemdelegate.h"
#include "roundedpanel.h"
#include "seriesview.h"
#include "setwindow.h"
#include "thumbnailpdfexport.h"
#include "titlebar.h"
#include "uiresources.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDesktopWidget>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHideEvent>
#include <QIcon>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QStandardItem>
#include <QTextCodec>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstring>
#include <malloc.h>

CamMainWindow* g_Camself = nullptr;
QImage* g_Camimage = nullptr;
PreviewSampling g_CamSampling;
QMutex MutexCamDataBuffLock;

namespace {

// The bridge's window streams only while shown (setStreamWhileShown).
bool s_streamWhileShown = false;

const char* const kTitleButtonStyle = "QPushButton{background:rgba(237,237,237,255);border-radius:8px;}"
                                      "QPushButton:hover{background:rgba(227,227,227,255);}"
                                      "QPushButton:pressed{background:rgba(207,207,207,255);}";
const char* const kToolButtonStyle = "QPushButton{background-color:white;border-radius:8px;}"
                                     "QPushButton:hover{background:rgba(227,227,227,255);}"
                                     "QPushButton:checked{background:rgba(207,207,207,255);}"
                                     "QPushButton:pressed{background:rgba(207,207,207,255);}";
const char* const kActionButtonStyle = "QPushButton{background-color:white;border-radius:8px;}"
                                       "QPushButton:hover{background-color:rgba(227,227,227,255);}"
                                       "QPushButton:pressed{background:rgba(207,207,207,255);padding-left:3px;"
                                       "padding-top:3px;}";
const char* const kToolStripStyle = "background:rgba(247,247,247,255);border-radius:18px;";
const char* const kListStyle = "border:none;background:rgba(255,255,255,255)";
const char* const kBookModeTip = "拍书模式：打开的书拍成左页和右页两张图片，弯曲的书页压平，压住书边的手指去掉";
const char* const kCaptureFailedText = "拍摄失败，图片没有保存。请检查摄像头和保存文件夹后重试。";

// Frame thread -> GUI thread: the repaint request is one queued call. While one is
// waiting no further one is queued, so a busy GUI thread never piles up requests (see
// docs/threads.md).
std::atomic<bool> s_repaintQueued { false };

// Under MutexCamDataBuffLock: the view of the latest paint, which the frame callback keeps
// each frame for, and the callback's spare image, which it fills outside the lock and
// then swaps with g_Camimage.
PreviewView s_view;
QImage s_spare;

// Frames delivered since the program started: under MutexCamDataBuffLock, with the frame
// (see docs/threads.md). The preview's status reads how it moves.
quint64 s_framesDelivered = 0;

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void queueRepaint(CamMainWindow* window)
{
    if (s_repaintQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        window,
        [window] {
            s_repaintQueued = false;
            // Only the picture's part of the window (fitted, it reaches a pixel past the
            // area): the list, the tool strip with its shadow and the title bar repainted
            // with every frame cost more than the picture itself.
            const bool fitted = window->nVideoScaleSize <= 1.0;
            window->update(fitted ? window->previewArea().adjusted(-2, -2, 2, 2) : window->rect());
        },
        Qt::QueuedConnection);
}

// The scan button reaches into the tool strip's shadow. Qt draws a widget's effect over
// the bounding box of the area it repaints, but fills the background only in the area
// itself: a repaint of the scan button together with a strip button would lay the
// half-transparent shadow once more over the gap between them, darker every time.
// Whenever the scan button is about to change, the whole strip is repainted with it, so
// the shadow always lands on fresh background.
class ShadowNeighbour : public QObject
{
public:
    ShadowNeighbour(QWidget* neighbour, QWidget* shadowed)
        : QObject(neighbour)
        , m_shadowed(shadowed)
    {
        neighbour->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::EnabledChange:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
            m_shadowed->update();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_shadowed;
};

void configureButton(QPushButton* button, const char* icon, const QSize& size, const char* tip, const char* style)
{
    button->setIcon(QIcon(icon));
    button->setFixedSize(size);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(QString::fromUtf8(tip));
    button->setStyleSheet(style);
}

} // namespace

CamMainWindow::CamMainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::CamMainWindow)
{
    initUiResources(); // icons and font names, before anything is built
    VIDEO_MAX_SIZE = 1000;
    VIDEO_MIN_SIZE = -100;
    ui->setupUi(this);

    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF8"));
    m_handsFree = new HandsFreeCapture(this, &MutexCamDataBuffLock); // owned by this window

    {
        // g_Camself is read by the frame callback; a callback of an earlier window's stream
        // may still be on its way.
        QMutexLocker lock(&MutexCamDataBuffLock);
        g_Camself = this;
        s_repaintQueued = false;
    }
    m_bIsSet = false;

    initUI();
    initConnection();
    InitDataP();
    // After the scan button's own slot, so that each capture is done before it is counted.
    m_handsFree->setScanButton(scanBtn);
    m_handsFree->setPageExpected([this] { return m_nCropIndex % 2 != 0; });
    m_handsFree->setOn(ImageSettings::read(m_cfg).autoCapture);
    bookBtn->setChecked(BookMode::stored(m_cfg));
    auto* keys = new CaptureKeys(this, scanBtn, saveBtn); // owned by this window
    // While an export runs its progress dialog may have the focus: scanning goes on.
    connect(m_pdfExport, &pdfexport::ThumbnailPdfExport::progressShown, keys, &CaptureKeys::alsoIn);
    // Whether frames still come: a look four times a second while a stream runs.
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(250);
    connect(m_statusTimer, &QTimer::timeout, this, &CamMainWindow::checkFrames);
    m_link = new CameraLink(LenselExtras::loaded(), this);
    connect(m_link, &CameraLink::mayBeBack, this, &CamMainWindow::cameraMayBeBack);
    connect(m_link, &CameraLink::buttonPressed, this, &CamMainWindow::cameraButtonPressed);

    Cam_Init();
    const int result = InitSDK();
    // The desktop look whatever start-up finds, so that a window without a camera is the
    // same window minus the picture (the bridge switches to web mode afterwards).
    ShowCommitButton(false);
    showCropState();
    if (result == 1) {
        showStartupMessage(QString::fromUtf8(kNoCameraText));
        return;
    }
    if (result == 3) {
        showNoAccessMessage();
        return;
    }
    Cam_SetAutoCrop(1);
    if (s_streamWhileShown)
        return; // the stream starts when the window is shown
    PreviewImage();
    // After the stream's start, which goes as it always went; off is the SDK's own start.
    if (bookBtn->isChecked())
        BookMode::showInPreview(true);
    if (!m_bStreaming) {
        // Cameras are listed but none gives a picture: say so, by its cause where the SDK
        // tells it, instead of staying dark.
        bIsConnect = false;
        showStartupMessage(m_link->startFailureText());
    }
}

void CamMainWindow::setStreamWhileShown(bool onlyWhileShown)
{
    s_streamWhileShown = onlyWhileShown;
}

void CamMainWindow::startPreviewOrSay()
{
    PreviewImage();
    if (!m_bStreaming)
        showFailure(m_link->startFailureText().toUtf8().constData());
}

void CamMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The bridge's window: the camera is taken when a page opens it, not before.
    if (s_streamWhileShown && !event->spontaneous() && !m_bStreaming && bIsConnect && !listDevName.isEmpty())
        startPreviewOrSay();
}

CamMainWindow::~CamMainWindow()
{
    if (m_bStreaming) {
        Cam_CameraCaptureStop();
        setStreaming(false);
    }
    {
        // No frame callback may reach this window once it is gone.
        QMutexLocker lock(&MutexCamDataBuffLock);
        if (g_Camself == this)
            g_Camself = nullptr;
        s_repaintQueued = false;
        delete g_Camimage;
        g_Camimage = nullptr;
        s_spare = QImage();
        s_view = PreviewView {}; // the next window's frames wait for its own first paint
    }
    // The settings windows are children, but go now, while this window is whole.
    if (m_set)
        m_set->removeEventFilter(this);
    delete m_set; // the latest settings window
    m_set = nullptr;
    delete m_savedSet.data(); // the latest saved one, when that is another

    if (listViewProxyModel)
        listViewProxyModel->setSourceModel(nullptr);
    delete listViewModel; // has no parent object
    listViewModel = nullptr;
    delete ui;
}

void CamMainWindow::showStartupMessage(const QString& text)
{
    QMessageBox box;
    styleErrorBox(box, text);
    box.exec();
}

void CamMainWindow::showNoAccessMessage()
{
    qDebug("%s", kNoAccessText);
    showStartupMessage(QString::fromUtf8(kNoAccessText));
}

void CamMainWindow::showFailure(const char* text)
{
    // Does not hold up the window (a web page may be waiting, a settings window may be
    // closing); one box of a kind at a time.
    const QString message = QString::fromUtf8(text);
    for (const QMessageBox* shown : findChildren<QMessageBox*>()) {
        if (shown->text() == message)
            return;
    }
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    styleErrorBox(*box, message);
    box->open();
}

void CamMainWindow::showCropState()
{
    cutBtn->setChecked(m_nCropIndex % 2 != 0);
}

void CamMainWindow::InitDataP()
{
    m_nImageIndex = 0;
    m_nCurDev = -1;
    m_nCropIndex = 1;
    m_bIsShowCommit = false;
    nVideoScaleSize = 1.0;
    m_bIsPressSet = false;
    bIsManualCrop = false;
    bIsConnect = true;
    m_bNOSDKDraw = false;
    nRightRotateIndex = 0;
    nRotate = 0.0;
    nLeftRotateIndex = 0;
    listViewImagePath.clear();
    listDevName.clear();
    listFormat.clear();
    listResolution.clear();
}

void CamMainWindow::useChoice(const CameraChoice& choice)
{
    m_nCurDev = choice.device;
    m_nMaxWidth = choice.size.width();
    m_nMaxHeight = choice.size.height();
}

QStringList CamMainWindow::offeredSizes(int device) const
{
    // Start-up lists device 0's; any other camera is asked when it is needed.
    return device == 0 ? listResolution : listCameraResolutions(device);
}

int CamMainWindow::InitSDK()
{
    int64_t count = 0;
    Cam_GetDevCount(&count);
    qDebug("GetDevCount is %d\n", int(count));

    int64_t refused = 0;
    for (int64_t i = 0; i < count; ++i) {
        int64_t access = CAM_ACCESS_OK;
        Cam_GetDevAccess(i, &access);
        if (access == CAM_ACCESS_DENIED)
            ++refused;
        char name[256];
        std::memset(name, 0, sizeof name);
        Cam_GetDevName(i, name);
        name[sizeof name - 1] = '\0';
        listDevName.append(QString::fromUtf8(name));
        qDebug("Get DevName is %s\n", name);
    }
    if (listDevName.isEmpty()) {
        bIsConnect = false;
        return 1;
    }
    if (refused == count) {
        bIsConnect = false;
        return 3;
    }

    int64_t n = 0;
    Cam_GetCameraFormatCount(0, &n);
    qDebug("GetCameraFormatCount is %d\n", int(n));
    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    for (int64_t m = 0; m < n; ++m) {
        Cam_GetCameraFormatName(m, buffer);
        buffer[sizeof buffer - 1] = '\0';
        qDebug("GetCameraFormatName Width is %s\n", buffer);
        listFormat.append(QString::fromUtf8(buffer));
    }

    listResolution.append(listCameraResolutions(0));

    std::optional<StoredCamera> stored;
    StoredCamera read;
    if (m_cfg.readValue("DevName", read.device) == 0) {
        m_cfg.readValue("XResolution", read.width);
        m_cfg.readValue("YResolution", read.height);
        m_cfg.readValue("DevId", read.identity);
        stored = read;
        m_wantedSize = QSize(read.width.toInt(), read.height.toInt());
        const int device = read.device.toInt();
        if (device < 0 || device >= listDevName.size())
            qDebug("DevName %d names no camera, using camera 0\n", device);
    }
    const int cameras = int(listDevName.size());
    // What each camera is, where the SDK says (lenselextra.h): the stored one is found
    // again after it was plugged in again in another order.
    QStringList identities;
    for (int i = 0; i < cameras; ++i)
        identities.append(LenselExtras::loaded().identity(i));
    useChoice(settleCamera(
        stored, cameras, [this](int device) { return offeredSizes(device); }, identities));
    m_nCurFormat = 0;
    if (m_wantedSize.isEmpty())
        m_wantedSize = QSize(m_nMaxWidth, m_nMaxHeight);
    return 0;
}

void CamMainWindow::initUI()
{
    // The window: 840x480 at least, frameless, centred on the desktop.
    resize(840, 480);
    setMinimumSize(840, 480);
    setWindowIcon(QIcon(":/img/scannerIcon.svg"));
    setWindowFlags(Qt::FramelessWindowHint);
    const QDesktopWidget* desktop = QApplication::desktop();
    move((desktop->width() - width()) / 2, (desktop->height() - height()) / 2);

    // The title bar and its buttons.
    m_titleBar = new TitleBar(this);
    m_titleBar->setTitleIcon(":/img/scannerIcon.svg", QSize(32, 32));
    m_titleBar->setTitleContent("Folium", 9);
    m_titleBar->setTitleWidth(width());
    m_titleBar->setButtonType(MIN_MAX_BUTTON);
    const QSize titleButton(40, 40);
    configureButton(m_titleBar->m_pButtonSet, ":/img/set_normal.svg", titleButton, "设置", kTitleButtonStyle);
    configureButton(m_titleBar->m_pButtonMin, ":/img/min_normal.svg", titleButton, "最小化", kTitleButtonStyle);
    configureButton(m_titleBar->m_pButtonMax, ":/img/max_normal.svg", titleButton, "最大化", kTitleButtonStyle);
    configureButton(m_titleBar->m_pButtonClose, ":/img/closed_normal.svg", titleButton, "关闭", kTitleButtonStyle);
    configureButton(m_titleBar->m_pButtonRestore, ":/img/restore_normal.svg", titleButton, "还原", kTitleButtonStyle);

    // Layouts and containers; all are adopted by the tree below.
    winVLayout = new QVBoxLayout;
    mainVLayout = new QHBoxLayout;
    leftVLayout = new QVBoxLayout;
    videoHLayout = new QHBoxLayout;
    leftBottomVLayout = new QVBoxLayout;
    rightVLayout = new QVBoxLayout;
    rightTopVLayout = new QVBoxLayout;
    rightBottomVLayout = new QVBoxLayout;
    toolBarHLayout = new QHBoxLayout;
    mainWidget = new QWidget;
    leftWidget = new QWidget;
    videoWidget = new QWidget;
    leftBottomWidget = new QWidget;
    rightWidget = new QWidget;
    rightTopWidget = new QWidget;
    rightBottomWidget = new QWidget;
    toolBarWidget = new QWidget;

    // Controls; 1:1 and zoom stay hidden.
    scanBtn = new QPushButton;
    oneTOneBtn = new QPushButton;
    oneTOneBtn->hide();
    zoomInBtn = new QPushButton;
    zoomInBtn->hide();
    zoomOutBtn = new QPushButton;
    zoomOutBtn->hide();
    rotateLeftBtn = new QPushButton;
    rotateRightBtn = new QPushButton;
    cutBtn = new QPushButton;
    bookBtn = new QPushButton;
    imgListView = new QListView;
    saveBtn = new QPushButton;

    // Tool buttons.
    const QSize toolButton(50, 50);
    configureButton(oneTOneBtn, ":/img/camera/1t1.svg", toolButton, "1:1显示", kToolButtonStyle);
    configureButton(zoomInBtn, ":/img/camera/zoomin.svg", toolButton, "放大", kToolButtonStyle);
    configureButton(zoomOutBtn, ":/img/camera/zoomout.svg", toolButton, "缩小", kToolButtonStyle);
    configureButton(rotateLeftBtn, ":/img/camera/rotateleft.svg", toolButton, "左旋", kToolButtonStyle);
    configureButton(rotateRightBtn, ":/img/camera/rotateright.svg", toolButton, "右旋", kToolButtonStyle);
    configureButton(cutBtn, ":/img/camera/cut.svg", toolButton, "裁切", kToolButtonStyle);
    // Checked while auto-crop is on: a look that no focus change, hover or key takes
    // away, and that a key released over the button cannot turn into a click.
    cutBtn->setCheckable(true);
    configureButton(bookBtn, ":/img/camera/book_normal.svg", toolButton, "拍书模式", kToolButtonStyle);
    // Checked while book mode is on, as the crop button is while auto-crop is.
    bookBtn->setCheckable(true);
    bookBtn->setToolTip(QString::fromUtf8(kBookModeTip));

    // Tool strip size, scan and upload buttons.
    toolBarWidget->setFixedSize(300, 70);
    scanBtn->setText(QString::fromUtf8("扫描"));
    scanBtn->setFixedSize(240, 36);
    saveBtn->setText(QString::fromUtf8("上传"));
    saveBtn->setFixedSize(180, 36);
    scanBtn->setStyleSheet(kActionButtonStyle);
    saveBtn->setStyleSheet(kActionButtonStyle);

    // Right column.
    rightWidget->setFixedWidth(220);
    rightWidget->setAutoFillBackground(true);
    const QPalette rightPalette = rightWidget->palette();
    rightWidget->setPalette(rightPalette);
    rightWidget->setContentsMargins(0, 50, 0, 0);

    // Bottom strip under the preview.
    QPalette bottomPalette = leftBottomWidget->palette();
    bottomPalette.setColor(QPalette::Window, QColor(237, 237, 237, 255));
    leftBottomWidget->setAutoFillBackground(true);
    leftBottomWidget->setPalette(bottomPalette);
    leftBottomWidget->setFixedHeight(140);

    // Tool strip look: its style and drop shadow.
    toolBarWidget->setStyleSheet(kToolStripStyle);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(-1.0, 5.0);
    shadow->setColor(QColor(0, 0, 0, 25));
    shadow->setBlurRadius(18.0);
    toolBarWidget->setGraphicsEffect(shadow);
    new ShadowNeighbour(scanBtn, toolBarWidget); // owned by scanBtn

    // Thumbnail list, its models and delegate.
    imgListView->setSelectionMode(QAbstractItemView::SingleSelection);
    imgListView->setViewMode(QListView::IconMode);
    imgListView->setResizeMode(QListView::Adjust);
    imgListView->setStyleSheet(kListStyle);
    imgListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listViewModel = new QStandardItemModel; // deleted by the destructor
    imgListView->setItemDelegate(new PicItemDelegate(this));
    PicItemDelegate::dropPicturesWithRows(listViewModel);
    listViewProxyModel = new QSortFilterProxyModel(imgListView);
    listViewProxyModel->setSourceModel(listViewModel);
    imgListView->setModel(listViewProxyModel);
    // Delete, retake and drag to reorder; the list keeps the paths in step.
    m_series = new CaptureSeries(listViewModel, &listViewImagePath, this);
    m_seriesView = new SeriesView(imgListView, m_series);
    // Its context menu puts the captures into one PDF; owned by the list.
    auto* pdfExport = new pdfexport::ThumbnailPdfExport(
        imgListView, [](const QModelIndex& row) { return row.data(Qt::UserRole + 1).value<PicItemData>().picPath; });
    m_pdfExport = pdfExport;
    // The export's pages take the colour mode the captures are taken with.
    pdfExport->setColourSource([this] {
        const CaptureSettings chosen = chooseCaptureSettings(
            { fileCaptureSettings(), windowCaptureSettings(), m_bIsPressSet && settingsInUse() });
        return imaging::ColourMode(chosen.colourMode);
    });
    pdfExport->setLeadingActions({ m_seriesView->deleteAction(), m_seriesView->retakeAction() });

    // Fill the layouts.
    const Qt::Alignment bottomCentre = Qt::AlignBottom | Qt::AlignHCenter;
    toolBarHLayout->addWidget(oneTOneBtn);
    toolBarHLayout->addWidget(zoomInBtn);
    toolBarHLayout->addWidget(zoomOutBtn);
    toolBarHLayout->addStretch(0);
    toolBarHLayout->addWidget(rotateLeftBtn);
    toolBarHLayout->addWidget(rotateRightBtn);
    toolBarHLayout->addStretch(0);
    toolBarHLayout->addWidget(cutBtn);
    toolBarHLayout->addWidget(bookBtn);
    leftBottomVLayout->addWidget(toolBarWidget, 0, bottomCentre);
    leftBottomVLayout->addWidget(scanBtn, 0, bottomCentre);
    rightTopVLayout->addWidget(imgListView);
    rightBottomVLayout->addWidget(saveBtn);
    leftVLayout->addWidget(videoWidget);
    leftVLayout->addWidget(leftBottomWidget);
    rightVLayout->addWidget(rightTopWidget);
    rightVLayout->addWidget(rightBottomWidget, 0, bottomCentre);
    mainVLayout->addWidget(leftWidget);
    mainVLayout->addWidget(rightWidget);
    winVLayout->addWidget(mainWidget);

    // Install the layouts in their containers.
    toolBarWidget->setLayout(toolBarHLayout);
    leftWidget->setLayout(leftVLayout);
    videoWidget->setLayout(videoHLayout);
    leftBottomWidget->setLayout(leftBottomVLayout);
    rightWidget->setLayout(rightVLayout);
    rightTopWidget->setLayout(rightTopVLayout);
    rightBottomWidget->setLayout(rightBottomVLayout);
    mainWidget->setLayout(mainVLayout);
    ui->centralwidget->setLayout(winVLayout);

    // Alignment, margins and spacings.
    winVLayout->setAlignment(Qt::AlignBottom);
    leftVLayout->setContentsMargins(0, 0, 0, 0);
    leftBottomVLayout->setSpacing(17);
    rightVLayout->setContentsMargins(0, 0, 0, 0);
    rightVLayout->setSpacing(0);
    mainVLayout->setContentsMargins(0, 0, 0, 0);
    mainVLayout->setSpacing(0);
    winVLayout->setContentsMargins(0, 0, 0, 0);
    winVLayout->setSpacing(0);
}

void CamMainWindow::initConnection()
{
    connect(m_titleBar, SIGNAL(signalButtonMinClicked()), this, SLOT(onButtonMinClicked()));
    connect(m_titleBar, SIGNAL(signalButtonRestoreClicked()), this, SLOT(onButtonRestoreClicked()));
    connect(m_titleBar, SIGNAL(signalButtonMaxClicked()), this, SLOT(onButtonMaxClicked()));
    connect(m_titleBar, SIGNAL(signalButtonCloseClicked()), this, SLOT(onButtonCloseClicked()));
    connect(m_titleBar, SIGNAL(signalButtonSetClicked()), this, SLOT(onButtonSetClicked()));
    connect(scanBtn, SIGNAL(clicked()), this, SLOT(slotScanBtnClicked()));
    connect(oneTOneBtn, SIGNAL(clicked()), this, SLOT(slotOneTOneBtnClicked()));
    connect(zoomInBtn, SIGNAL(clicked()), this, SLOT(slotZoomInBtnClicked()));
    connect(zoomOutBtn, SIGNAL(clicked()), this, SLOT(slotZoomOutBtnClicked()));
    connect(rotateLeftBtn, SIGNAL(clicked()), this, SLOT(slotRotateLeftBtnClicked()));
    connect(rotateRightBtn, SIGNAL(clicked()), this, SLOT(slotRotateRightBtnClicked()));
    connect(cutBtn, SIGNAL(clicked()), this, SLOT(slotCutBtnClicked()));
    connect(saveBtn, SIGNAL(clicked()), this, SLOT(slotSaveBtnClicked()));
    connect(bookBtn, SIGNAL(clicked()), this, SLOT(slotbookBtnClicked()));
    connect(imgListView, SIGNAL(doubleClicked(const QModelIndex)), this,
            SLOT(slotImgListViewPressed(const QModelIndex)));
}

void CamMainWindow::UIIsShow(int nType, bool bIsShow)
{
    if (nType != 1)
        return;
    scanBtn->setEnabled(bIsShow);
    cutBtn->setEnabled(bIsShow);
    rotateLeftBtn->setEnabled(bIsShow);
    rotateRightBtn->setEnabled(bIsShow);
    oneTOneBtn->setEnabled(bIsShow);
    zoomInBtn->setEnabled(bIsShow);
    zoomOutBtn->setEnabled(bIsShow);
}

void CamMainWindow::ShowCommitButton(bool bIsShow)
{
    m_bIsShowCommit = bIsShow;
    if (!bIsShow) {
        saveBtn->setVisible(false);
        return;
    }
    saveBtn->setVisible(true);
    setWindowIcon(QIcon(":/img/Vserver.svg"));
    m_titleBar->setTitleIcon(":/img/Vserver.svg", QSize(32, 32));
    m_titleBar->setTitleContent("Web_Folium", 9);
}

void CamMainWindow::addItem(QString path)
{
    auto* item = new QStandardItem; // owned by the model once appended
    PicItemData record;
    record.picPath = path;
    record.picName = QFileInfo(path).fileName();
    item->setData(QVariant::fromValue(record), Qt::UserRole + 1);
    listViewModel->appendRow(item);
    imgListView->scrollToBottom();
}

void CamMainWindow::setStreaming(bool streaming)
{
    m_bStreaming = streaming;
    if (streaming) {
        m_link->stopWaiting();
        m_status.streamStarted(framesDelivered(), steadyMs());
        m_statusTimer->start();
    } else {
        m_link->stopped();
        m_statusTimer->stop();
        m_status.streamStopped();
    }
    update();
}

quint64 CamMainWindow::framesDelivered()
{
    QMutexLocker lock(&MutexCamDataBuffLock);
    return s_framesDelivered;
}

void CamMainWindow::checkFrames()
{
    const qint64 now = steadyMs();
    const bool changed = m_status.update(framesDelivered(), now);
    // The SDK ends the stream of an unplugged camera at once: asked as soon as frames
    // pause, the window tells it within a few ticks, not after the second a stall takes.
    if (m_status.paused(now) && m_link->unplugged()) {
        cameraGone();
        return;
    }
    if (changed)
        update();
}

void CamMainWindow::cameraGone()
{
    // The SDK has closed the device already; the stop ends its frame thread.
    Cam_CameraCaptureStop();
    setStreaming(false);
    m_status.cameraGone();
    qDebug("camera %d unplugged, waiting for it\n", m_nCurDev);
    update();
}

void CamMainWindow::cameraMayBeBack()
{
    if (m_status.state() != PreviewStatus::State::Disconnected || m_bStreaming)
        return;
    // The same camera on whatever node it has now (the SDK looks for it by identity);
    // another camera's node keeps the wait going.
    m_link->beginStarts();
    if (!startStream(m_nCurDev, QSize(m_nMaxWidth, m_nMaxHeight)))
        return;
    qDebug("camera %d is back\n", m_nCurDev);
    setStreaming(true);
}

void CamMainWindow::cameraButtonPressed()
{
    // As Space does, whatever window has the focus; not while something is asked.
    if (isVisible() && !isMinimized() && scanBtn->isEnabled() && !QApplication::activeModalWidget())
        scanBtn->click();
}

void CamMainWindow::PreviewImage()
{
    if (!bIsConnect)
        return;
    m_link->beginStarts();
    const CameraChoice settled { m_nCurDev, QSize(m_nMaxWidth, m_nMaxHeight) };
    if (settled.size.isEmpty())
        qDebug("no resolution to start the preview with\n");
    const std::optional<CameraChoice> streaming = startFirstThatStreams(
        settled, m_wantedSize, int(listDevName.size()), [this](int device) { return offeredSizes(device); },
        [this](int device, const QSize& size) { return startStream(device, size); });
    setStreaming(streaming.has_value());
    if (!streaming)
        return;
    if (streaming->device != settled.device)
        qDebug("camera %d gives no picture, streaming from camera %d\n", settled.device, streaming->device);
    useChoice(*streaming);
}

bool CamMainWindow::startStream(int device, const QSize& size)
{
    Cam_SetCameraResolution(device, size.width(), size.height());
    Cam_SetCameraFormat(device, m_nCurFormat);
    if (Cam_CameraCaptureStart(device, ReceiveImage) != CAM_OK) {
        m_link->startFailed(device); // right after the failed call, whose cause it asks
        return false;
    }
    m_link->started(device);
    return true;
}

void CamMainWindow::ReshUI()
{
    const bool saved = m_set && m_set->m_bIsSaveData;
    if (saved && m_savedSet != m_set) {
        if (m_savedSet)
            m_savedSet->deleteLater(); // replaced by this save
        m_savedSet = m_set;
    }
    const CameraChoice chosen
        = saved ? CameraChoice { m_set->m_nDevIndex, QSize(m_set->m_nWdith, m_set->m_nHeight) } : CameraChoice {};
    std::optional<CameraChoice> running;
    if (m_bStreaming)
        running = CameraChoice { m_nCurDev, QSize(m_nMaxWidth, m_nMaxHeight) };
    if (saved && !listDevName.isEmpty() && needsRestart(running, chosen)) {
        const int f = m_set->m_nFormat;
        Cam_CameraCaptureStop();
        setStreaming(false);
        {
            // A late frame of the old stream must not write into a deleted image.
            QMutexLocker lock(&MutexCamDataBuffLock);
            delete g_Camimage;
            g_Camimage = nullptr;
        }
        Cam_SetAutoCrop(1);
        int64_t n = 0;
        Cam_GetCameraFormatCount(chosen.device, &n);
        m_nCurFormat = f;
        m_link->beginStarts();
        const std::optional<CameraChoice> streaming = restartStream(
            running, chosen, [this](int device, const QSize& size) { return startStream(device, size); });
        setStreaming(streaming.has_value());
        // What the next capture and the next comparison take; the chosen ones when
        // nothing streams, so that the next save tries again.
        useChoice(streaming.value_or(chosen));
        if (streaming != chosen) {
            // The chosen camera or size gives no picture (in use, or a size its format
            // lacks): told rather than a dark window; the picture before goes on if it can.
            showFailure(m_link->startFailureText().toUtf8().constData());
        }
    }
    if (saved)
        m_handsFree->setOn(m_set->m_bAutoCapture);
    UIIsShow(1, true);
    showCropState();
}

int CamMainWindow::ReceiveImage(void* data, int size, int w, int h, int nFormatType)
{
    Q_UNUSED(size);
    Q_UNUSED(nFormatType);
    if (w <= 0 || h <= 0)
        return 0;
    // Frame thread -> GUI thread: the shared frame under its lock, as one swap (see
    // docs/threads.md). Only the pixels the view shows are kept, copied into the spare
    // image outside the lock; the paint then never waits for a copy.
    PreviewView view;
    QImage kept;
    {
        QMutexLocker lock(&MutexCamDataBuffLock);
        view = s_view;
        kept.swap(s_spare);
    }
    PreviewSampling sampling = PreviewSampling::of(QSize(w, h), view);
    sampling.gather(static_cast<const uchar*>(data), kept);

    QMutexLocker lock(&MutexCamDataBuffLock);
    if (!g_Camimage || g_Camimage->size() != kept.size()) {
        delete g_Camimage; // another size: replaced
        g_Camimage = new QImage(std::move(kept));
    } else {
        g_Camimage->swap(kept);
        s_spare.swap(kept); // the frame before, for the next one
    }
    g_CamSampling = std::move(sampling);
    ++s_framesDelivered;
    if (g_Camself) {
        if (data)
            g_Camself->m_handsFree->offerFrame(static_cast<const uchar*>(data), w, h);
        queueRepaint(g_Camself);
    }
    return 0;
}

void CamMainWindow::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    fillRoundedPanel(painter, QRectF(10, 10, width() - 20, height() - 20), 28, QColor(239, 239, 239, 255));

    QRect target;
    {
        // GUI thread side of the shared frame: only the shown pixels are sampled here, and
        // the next frames are kept for this paint's view.
        QMutexLocker lock(&MutexCamDataBuffLock);
        s_view = PreviewView { previewArea(), rect(), nVideoScaleSize, nRotate };
        if (!g_Camimage || g_Camimage->isNull()) {
            m_preview.clear();
            return;
        }
        target = PreviewRenderer::targetRect(g_CamSampling.frame, s_view.shown, nVideoScaleSize, nRotate);
        m_preview.prepare(*g_Camimage, g_CamSampling, target, nRotate, rect());
    }
    m_preview.draw(painter);
    if (const auto progress = m_handsFree->armedProgress())
        m_preview.drawArmedMark(painter, *progress);
    m_status.draw(painter, target.intersected(previewArea()));
}

QRect CamMainWindow::previewArea() const
{
    return PreviewRenderer::shownArea(videoWidget->size(), leftBottomWidget->mapTo(this, QPoint(0, 0)).y());
}

void CamMainWindow::slotOneTOneBtnClicked()
{
    QMutexLocker lock(&MutexCamDataBuffLock);
    if (g_Camimage)
        nVideoScaleSize = g_CamSampling.frame.width();
}

void CamMainWindow::slotZoomInBtnClicked() { }

void CamMainWindow::slotZoomOutBtnClicked() { }

void CamMainWindow::slotRotateLeftBtnClicked()
{
    nLeftRotateIndex = nLeftRotateIndex + 1;
    if (nLeftRotateIndex == 5)
        nLeftRotateIndex = 1;
    if (nRightRotateIndex != 0)
        nRotate = 90 * nRightRotateIndex - 90 * nLeftRotateIndex;
    else
        nRotate = 360 - 90 * nLeftRotateIndex;
    showCropState();
}

void CamMainWindow::slotRotateRightBtnClicked()
{
    nRightRotateIndex = nRightRotateIndex + 1;
    if (nRightRotateIndex == 5)
        nRightRotateIndex = 1;
    if (nLeftRotateIndex != 0)
        nRotate = 360 - 90 * nLeftRotateIndex + 90 * nRightRotateIndex;
    else
        nRotate = 90 * nRightRotateIndex;
    showCropState();
}

void CamMainWindow::slotScanBtnClicked()
{
    const CaptureSettings chosen
        = chooseCaptureSettings({ fileCaptureSettings(), windowCaptureSettings(), m_bIsPressSet && settingsInUse() });
    const QString type = CapturePath::typeName(chosen.typeIndex);

    QByteArray waterUtf8; // lives until the SDK call has returned
    const IMAGEPARAM param = captureParam(chosen, m_nCropIndex % 2 != 0, nRotate, waterUtf8);

    // No capture may get lost: an empty folder means the documents folder, a missing one
    // is made, and a name that an earlier capture holds is skipped.
    const QString folder = CapturePath::folderOrDocuments(chosen.folder);
    CapturePath::ensureFolder(folder);
    m_nImageIndex = CapturePath::firstFreeNumber(folder, CapturePath::nextNumber(folder), type);
    FilePath = CapturePath::join(folder, CapturePath::fileName(m_nImageIndex, type));
    // In book mode one still may be two captures: the next free number after this one
    // waits for an open book's right page.
    const bool book = bookBtn->isChecked();
    const int rightIndex = book ? CapturePath::firstFreeNumber(folder, m_nImageIndex + 1, type) : 0;
    const QString rightPath = book ? CapturePath::join(folder, CapturePath::fileName(rightIndex, type)) : QString();

    // The still at the stream's camera, size and format.
    Cam_SetCameraResolution(m_nCurDev, m_nMaxWidth, m_nMaxHeight);
    Cam_SetCameraFormat(m_nCurDev, m_nCurFormat);
    QStringList written;
    const int64_t rc = book ? BookMode::capture(FilePath, rightPath, param, written)
                            : Cam_CameraCaptureFile(0, FilePath.toUtf8().constData(), param);
    // A still passes through several buffers of a frame's size (the picture, the page,
    // the file's bytes), which the allocator would keep, capture after capture, in the
    // heaps of every thread that touched them: given back to the system at once.
    malloc_trim(0);
    if (rc != CAM_OK) {
        // No file (no fresh whole frame, a camera gone, a folder not writable): listed, it
        // would be uploaded empty later. The number stays free for the next capture. The
        // box does not hold up the window (a web page may be waiting); one at a time.
        qDebug("Cam_CameraCaptureFile %s failed\n", FilePath.toUtf8().constData());
        m_nImageIndex -= 1;
        showFailure(kCaptureFailedText);
        showCropState();
        return;
    }

    if (!book)
        written << FilePath;
    // Each page a capture of its own: numbered, listed, uploaded and exported in order.
    if (written.size() == 2) {
        m_nImageIndex = rightIndex;
        FilePath = rightPath;
    }
    for (int i = 0; i < written.size(); ++i) {
        const QString& path = written[i];
        if (i == 0 && m_series->replaceArmed(path))
            continue; // a retake takes the armed capture's place
        listViewImagePath.append(path);
        addItem(path);
    }
    showCropState();
}

std::optional<CaptureSettings> CamMainWindow::fileCaptureSettings()
{
    CaptureSettings s;
    QString type, water, blue, green, red, font, textEn;
    if (m_cfg.readValue("FileFormat", type) != 0)
        return std::nullopt;
    m_cfg.readValue("bIsWater", water);
    m_cfg.readValue("WaterColorB", blue);
    m_cfg.readValue("WaterColorG", green);
    m_cfg.readValue("WaterColorR", red);
    m_cfg.readValue("WaterFont", font);
    m_cfg.readValue("bTextEn", textEn);
    m_cfg.readValue("WaterContent", s.waterText);
    m_cfg.readValue("FilePath", s.folder);
    s.colourMode = ImageSettings::read(m_cfg).colourMode;
    s.typeIndex = type.toInt();
    s.water = water.toInt() != 0;
    s.blue = blue.toInt();
    s.green = green.toInt();
    s.red = red.toInt();
    s.font = font.toInt();
    s.textEn = textEn.toInt() != 0;
    return s;
}

std::optional<CaptureSettings> CamMainWindow::windowCaptureSettings() const
{
    const SetWindow* set = settingsInUse();
    if (!m_bIsSet || !set)
        return std::nullopt;
    CaptureSettings s;
    s.typeIndex = set->nFileType;
    s.water = set->m_bIsWater;
    s.red = set->cred;
    s.green = set->cgreen;
    s.blue = set->cblue;
    s.font = set->m_nFont;
    s.textEn = set->m_bIsTextEn;
    s.waterText = set->szWaterContent;
    s.folder = set->qFile;
    s.colourMode = set->m_nColorMode;
    return s;
}

void CamMainWindow::slotCutBtnClicked()
{
    m_nCropIndex = m_nCropIndex + 1;
    qDebug("on_CropButton_clicked is %d\n", m_nCropIndex);
    if (m_nCropIndex % 2 == 0) {
        qDebug("no crop\n");
        Cam_SetAutoCrop(0);
    } else {
        qDebug("crop\n");
        Cam_SetAutoCrop(1);
    }
    showCropState();
}

void CamMainWindow::slotbookBtnClicked()
{
    // The button has toggled itself; its state is book mode's.
    const bool on = bookBtn->isChecked();
    BookMode::store(on);
    BookMode::showInPreview(on);
}

void CamMainWindow::slotSaveBtnClicked()
{
    m_bIsCommit = true;
    if (m_bIsShowCommit)
        hide();
    else
        close();
    emit commitend();
}

void CamMainWindow::slotImgListViewPressed(const QModelIndex nIndex)
{
    const int nCount = nIndex.row();
    if (nCount < 0 || nCount >= listViewImagePath.size())
        return; // a row without a path opens nothing
    const QString szFilePath = listViewImagePath.at(nCount);
    QDesktopServices::openUrl(QUrl::fromLocalFile(szFilePath));
}

void CamMainWindow::onButtonMinClicked()
{
    showMinimized();
    showCropState();
}

void CamMainWindow::onButtonRestoreClicked()
{
    QPoint windowPos;
    QSize windowSize;
    m_titleBar->getRestoreInfo(windowPos, windowSize);
    setGeometry(QRect(windowPos, windowSize));
}

void CamMainWindow::onButtonMaxClicked()
{
    m_titleBar->saveRestoreInfo(pos(), QSize(width(), height()));
    // The default screen's available area (without the desktop's panels).
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktopRect = screen ? screen->availableGeometry() : QRect(0, 0, width(), height());
    // Exactly the available area: a frameless window has no border to hide beyond it.
    setGeometry(desktopRect);
    showCropState();
}

void CamMainWindow::onButtonCloseClicked()
{
    if (m_bIsShowCommit) {
        hide();
        return;
    }
    close();
    if (!listDevName.isEmpty()) {
        Cam_CameraCaptureStop();
        setStreaming(false);
    }
}

void CamMainWindow::onButtonSetClicked()
{
    // One settings window at a time: a second click brings it back to the front.
    if (m_set && m_set->isVisible()) {
        m_set->raise();
        m_set->activateWindow();
        return;
    }
    UIIsShow(1, false);
    m_bIsPressSet = true;
    if (m_set && m_set != m_savedSet)
        m_set->deleteLater(); // closed without saving: nothing reads it any more
    // A child, so that it stays above this window and goes with it.
    m_set = new SetWindow(this);
    if (!listDevName.isEmpty())
        m_set->showCameraInUse(m_nCurDev, QSize(m_nMaxWidth, m_nMaxHeight));
    m_set->InitUI();
    m_bIsSet = true;
    m_set->InitUIData(1, listDevName, listResolution, listFormat);
    m_set->installEventFilter(this); // upload off while it shows
    m_set->show();
    showCropState();
}

bool CamMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_set && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        // Not while settings are half chosen: the page would get captures taken with the
        // settings before them, and the window would hide under an open settings window.
        saveBtn->setEnabled(event->type() == QEvent::Hide);
    }
    return QMainWindow::eventFilter(watched, event);
}

void CamMainWindow::hideEvent(QHideEvent* event)
{
    // Hidden or closed by the program (web mode's close button, an upload, the bridge's
    // "stop-server"), not minimised: an open settings window goes with it, unsaved.
    if (!event->spontaneous() && m_set && m_set->isVisible())
        m_set->discard();
    // The bridge's window gives the camera back while no page shows it.
    if (s_streamWhileShown && !event->spontaneous()) {
        if (m_bStreaming) {
            Cam_CameraCaptureStop();
            setStreaming(false);
        }
        m_link->stopWaiting();
    }
    QMainWindow::hideEvent(event);
}

void CamMainWindow::startFromStoredSettings()
{
    // The view as at start: upright, fitted.
    nRotate = 0.0;
    nRightRotateIndex = 0;
    nLeftRotateIndex = 0;
    nVideoScaleSize = 1.0;
    // Auto-crop on, as at start.
    if (m_nCropIndex % 2 == 0) {
        m_nCropIndex = 1;
        if (!listDevName.isEmpty())
            Cam_SetAutoCrop(1);
    }
    showCropState();
    // A settings window of the page before: what it saved is in the file; nothing else of
    // it counts any more.
    forgetSettingsWindows();
    UIIsShow(1, true);
    saveBtn->setEnabled(true);
    m_handsFree->setOn(ImageSettings::read(m_cfg).autoCapture);
    update();
}

void CamMainWindow::forgetSettingsWindows()
{
    if (m_set) {
        m_set->removeEventFilter(this);
        if (m_set->isVisible())
            m_set->discard();
    }
    if (m_savedSet && m_savedSet != m_set)
        delete m_savedSet.data();
    delete m_set;
    m_set = nullptr;
    m_bIsSet = false;
    m_bIsPressSet = false;
}

bool CamMainWindow::takeStoredSettings(const std::optional<CameraChoice>& camera)
{
    bool streams = true;
    if (camera && !listDevName.isEmpty()) {
        if (!m_bStreaming && s_streamWhileShown && !isVisible()) {
            useChoice(*camera); // taken when a page shows the window
        } else {
            std::optional<CameraChoice> running;
            if (m_bStreaming)
                running = CameraChoice { m_nCurDev, QSize(m_nMaxWidth, m_nMaxHeight) };
            if (needsRestart(running, *camera)) {
                if (m_bStreaming) {
                    Cam_CameraCaptureStop();
                    setStreaming(false);
                }
                {
                    // A late frame of the old stream must not write into a deleted image.
                    QMutexLocker lock(&MutexCamDataBuffLock);
                    delete g_Camimage;
                    g_Camimage = nullptr;
                }
                m_link->beginStarts();
                const std::optional<CameraChoice> now = restartStream(
                    running, *camera, [this](int device, const QSize& size) { return startStream(device, size); });
                setStreaming(now.has_value());
                useChoice(now.value_or(*camera));
                streams = now == camera;
            }
        }
    }
    forgetSettingsWindows();
    m_handsFree->setOn(ImageSettings::read(m_cfg).autoCapture);
    showCropState();
    update();
    return streams;
}

const SetWindow* CamMainWindow::settingsInUse() const
{
    // The latest window once saved; else the one saved before it. A window closed without
    // saving changes nothing, and one still open changes nothing until it is saved.
    if (m_set && m_set->m_bIsSaveData)
        return m_set;
    return m_savedSet.data();
}
