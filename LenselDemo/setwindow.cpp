#include "setwindow.h"
#include "ui_setwindow.h"

#include "cameracontrolspanel.h"
#include "cameraresolutions.h"
#include "cammainwindow.h"
#include "imagerows.h"
#include "lensel.h"
#include "lenselextras.h"
#include "pathendview.h"
#include "roundedpanel.h"
#include "setwindowstyle.h"
#include "titlebar.h"
#include "uiresources.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>

namespace {
const char* const kTitleStyle = "font-family:SourceHanSansSC-Bold,sourceHanSansSC;font-weight:bold;"
                                "color:rgba(0,26,46,1);font-size:17px";
const char* const kBrowseStyle = "QPushButton{background-color:rgb(192,192,192);}"
                                 "QPushButton:hover{background-color:rgb(202,235,216);}"
                                 "QPushButton:pressed{background-color:rgb(14,135,228);}";
const char* const kSaveStyle
    = "QPushButton{background-color:rgb(192,192,192);border-radius:8px;}"
      "QPushButton:hover{background-color:rgb(202,235,216);}"
      "QPushButton:pressed{background-color:rgb(14,135,228);padding-left:3px;padding-top:3px;}";
const QColor kRowColor(249, 249, 249, 255);
const QColor kBackgroundColor(239, 239, 239, 255); // the capture window's panel

QString numberText(int value)
{
    return QString::number(value, 10);
}
} // namespace

SetWindow::FolderChooser SetWindow::chooseFolder = &SetWindow::chooseFolderWithDialog;

QString SetWindow::chooseFolderWithDialog(QWidget* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir, QFileDialog::ShowDirsOnly);
}

QString SetWindow::documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

SetWindow::SetWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::SetWindow)
{
    ui->setupUi(this);
    initUiResources();
    qFile.clear();
    // A settings window never ends the program, also when it is the last one on screen
    // (the bridge's capture window is hidden between pages).
    setAttribute(Qt::WA_QuitOnClose, false);
}

SetWindow::~SetWindow()
{
    delete ui;
}

void SetWindow::InitUI()
{
    resize(480, 480);
    // A window of its own also with the capture window as parent. As a dialog it names that
    // window to the window manager (WM_TRANSIENT_FOR), which keeps it above it; a plain
    // window's transient parent stays Qt's own.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QString::fromUtf8("设置"));
    placeOverOwner();

    winLayout = new QHBoxLayout;
    mainWidget = new QWidget;
    mainVLayout = new QVBoxLayout;
    mainWidget->setGeometry(0, 0, 300, 100);
    QPalette pal(mainWidget->palette());
    pal.setColor(QPalette::Window, Qt::white);
    mainWidget->setAutoFillBackground(true);
    mainWidget->setPalette(pal);
    // The stretch comes first so that the sections sit below the title bar.
    mainVLayout->addStretch();
    mainWidget->setLayout(mainVLayout);
    winLayout->addWidget(mainWidget);
    ui->centralwidget->setLayout(winLayout);

    InitTitleBar();
}

void SetWindow::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    // The margins around the content panel are translucent: without a compositor they
    // would show black. The window's own light background fills them, from its rect, so
    // it follows the window's size.
    QPainter painter(this);
    fillRoundedPanel(painter, QRectF(rect()), 8, kBackgroundColor);
}

void SetWindow::InitTitleBar()
{
    // Not in a layout: it lies over the top edge of the window.
    m_title = new TitleBar(this);
    m_title->move(10, 0);
    m_title->setTitleIcon(":/img/set_pressed.svg", QSize(32, 32));
    m_title->setTitleContent(QString::fromUtf8("设置"), 9);
    m_title->setTitleWidth(width());
    m_title->setButtonType(ONLY_CLOSE_BUTTON);
    connect(m_title, SIGNAL(signalButtonCloseClicked()), this, SLOT(onButtonCloseClicked()));
    m_title->styleLoneCloseButton();
}

void SetWindow::InitUIData(int nComboxType, QStringList listDevData, QStringList listResolutionData,
                           QStringList listFormatList)
{
    Q_UNUSED(nComboxType);
    deviceParUIDev(QString::fromUtf8("文件设置"), QString::fromUtf8("文件路径"), 0, 0, listFormatList, true, true);
    deviceParUIDev(QString::fromUtf8("设备控制"), QString::fromUtf8("设备"), 0, 1, listDevData, false, false);
    deviceParUIResolution("", QString::fromUtf8("分辨率"), 0, 1, listResolutionData, true, false);
    // The shown camera's focus, exposure, white balance and mains frequency, where the
    // SDK can set them (rows for those it offers only).
    m_cameraControls = new CameraControlsPanel(LenselExtras::loaded(), mainWidget);
    showCameraControls(ptypeCbbDev ? ptypeCbbDev->currentIndex() : -1);
    imgEditParUI();
    fitToRows();
}

void SetWindow::showCameraControls(int device)
{
    if (!m_cameraControls)
        return;
    m_cameraControls->showCamera(device, device >= 0 ? LenselExtras::loaded().identity(device) : QString());
    // In the column right after the resolution row while it has rows; out of it without.
    const int placed = mainVLayout->indexOf(m_cameraControls);
    const int resolutionRow = ptypeCbbResolution ? mainVLayout->indexOf(ptypeCbbResolution->parentWidget()) : -1;
    if (m_cameraControls->hasRows() && placed < 0 && resolutionRow >= 0)
        mainVLayout->insertWidget(resolutionRow + 1, m_cameraControls, 0, Qt::AlignTop);
    else if (!m_cameraControls->hasRows() && placed >= 0)
        mainVLayout->removeWidget(m_cameraControls);
}

void SetWindow::fitToRows()
{
    // As tall as the rows need (the title bar lies over the top 50 pixels), never less
    // than the first 480; centred again.
    const int needed = 50 + ui->centralwidget->sizeHint().height();
    resize(width(), std::max(height(), needed));
    placeOverOwner();
}

void SetWindow::placeOverOwner()
{
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner) {
        const QDesktopWidget* desktop = QApplication::desktop();
        move((desktop->width() - width()) / 2, (desktop->height() - height()) / 2);
        return;
    }
    // Centred over the capture window, and kept on its screen.
    const QRect over = owner->frameGeometry();
    QPoint at(over.x() + (over.width() - width()) / 2, over.y() + (over.height() - height()) / 2);
    const QScreen* screen = owner->screen();
    if (screen) {
        const QRect room = screen->availableGeometry();
        at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - width())));
        at.setY(std::max(room.top(), std::min(at.y(), room.bottom() + 1 - height())));
    }
    move(at);
}

void SetWindow::setWidgetBackgroundColor(QWidget* parwidget, QColor color)
{
    parwidget->setFixedHeight(48);
    parwidget->setGeometry(0, 0, 300, 100);
    QPalette pal(parwidget->palette());
    pal.setColor(QPalette::Window, color);
    parwidget->setAutoFillBackground(true);
    parwidget->setPalette(pal);
}

// Appends the optional section title and returns the row's layout, name label added.
static QHBoxLayout* beginRow(SetWindow* window, QVBoxLayout* column, QWidget*& row, const QString& titleName,
                             const QString& parName, bool isAddTitleTopMargin)
{
    if (!titleName.isEmpty()) {
        QLabel* title = new QLabel(titleName);
        title->setStyleSheet(kTitleStyle);
        if (isAddTitleTopMargin)
            column->addWidget(new QLabel, 0, Qt::AlignTop);
        column->addWidget(title, 0, Qt::AlignTop);
    }
    row = new QWidget(window);
    window->setWidgetBackgroundColor(row, kRowColor);
    QHBoxLayout* rowLayout = new QHBoxLayout;
    QLabel* name = new QLabel(parName);
    name->setFixedWidth(kRowNameWidth);
    name->setStyleSheet(kRowNameStyle);
    rowLayout->addWidget(name);
    return rowLayout;
}

static QComboBox* fillComboBox(int parIndex, const QStringList& parValue)
{
    QComboBox* box = new QComboBox;
    box->clearEditText();
    box->setObjectName(numberText(parIndex));
    for (const QString& item : parValue)
        box->addItem(item);
    return box;
}

void SetWindow::deviceParUIDev(QString titleName, QString parName, int parIndex, int parType, QStringList parValue,
                               bool isAddTitleTopMargin, bool isLastPar)
{
    Q_UNUSED(isLastPar);
    QWidget* row = nullptr;
    QHBoxLayout* rowLayout = beginRow(this, mainVLayout, row, titleName, parName, isAddTitleTopMargin);

    if (parType != 0) {
        ptypeCbbDev = fillComboBox(parIndex, parValue);
        QString value;
        int index = 0;
        if (m_inUseDevice >= 0)
            index = m_inUseDevice; // the camera that streams, whatever the file says
        else if (m_cfgSet.readValue("DevName", value) != -1)
            index = value.toInt(nullptr, 10);
        // A stored camera that is no longer attached would leave the box without a
        // selection and a save would store -1; fall back to the first camera.
        if (index < 0 || index >= ptypeCbbDev->count())
            index = 0;
        ptypeCbbDev->setCurrentIndex(index);
        rowLayout->addWidget(ptypeCbbDev, 1);
        // Connected only now, so that filling and selecting do not reload the resolutions.
        connect(ptypeCbbDev, SIGNAL(currentIndexChanged(int)), this, SLOT(comboboxCurrentIndexChanged(int)));
    } else {
        ptypeTxt = new QTextEdit;
        FileBtn = new QPushButton;
        if (m_cfgSet.readValue("FilePath", qFile) == -1)
            qFile = documentsFolder();
        ptypeTxt->setText(qFile);
        // What the box shows is what a save stores; "浏览" is the way to change it.
        ptypeTxt->setReadOnly(true);
        // One line in a 48-pixel row: scroll bars would cover the path.
        ptypeTxt->setLineWrapMode(QTextEdit::NoWrap);
        ptypeTxt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ptypeTxt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        keepPathEndInView(ptypeTxt); // a long path shows the folder's own name
        FileBtn->setText(QString::fromUtf8("浏览"));
        FileBtn->setStyleSheet(kBrowseStyle);
        rowLayout->addWidget(ptypeTxt);
        rowLayout->addWidget(FileBtn);
        connect(FileBtn, SIGNAL(clicked()), this, SLOT(on_FileButton_clicked()));
    }

    row->setLayout(rowLayout);
    mainVLayout->addWidget(row, 0, Qt::AlignTop);
}

// The resolutions to offer: the list handed in is camera 0's (what start-up read), so a
// window that shows another camera selected asks the SDK for that camera's own.
static QStringList resolutionsOfShownCamera(const QComboBox* cameras, const QStringList& cameraZero)
{
    const int shown = cameras ? cameras->currentIndex() : 0;
    return shown > 0 ? listCameraResolutions(shown) : cameraZero;
}

void SetWindow::deviceParUIResolution(QString titleName, QString parName, int parIndex, int parType,
                                      QStringList parValue, bool isAddTitleTopMargin, bool isLastPar)
{
    Q_UNUSED(isLastPar);
    QWidget* row = nullptr;
    QHBoxLayout* rowLayout = beginRow(this, mainVLayout, row, titleName, parName, isAddTitleTopMargin);

    if (parType != 0) {
        ptypeCbbResolution = fillComboBox(parIndex, resolutionsOfShownCamera(ptypeCbbDev, parValue));
        QString width;
        QString height;
        m_cfgSet.readValue("XResolution", width);
        const bool stored = m_cfgSet.readValue("YResolution", height) != -1;
        if (m_inUseDevice >= 0 && ptypeCbbDev && ptypeCbbDev->currentIndex() == m_inUseDevice) {
            // The size that streams.
            width = QString::number(m_inUseSize.width());
            height = QString::number(m_inUseSize.height());
        }
        if (!stored && m_inUseDevice < 0) {
            ptypeCbbResolution->setCurrentIndex(0);
        } else {
            const int index = ptypeCbbResolution->findText(QString("%1x%2").arg(width, height));
            if (index >= 0)
                ptypeCbbResolution->setCurrentIndex(index);
        }
        rowLayout->addWidget(ptypeCbbResolution, 1);
    }

    row->setLayout(rowLayout);
    mainVLayout->addWidget(row, 0, Qt::AlignTop);
}

void SetWindow::imgEditParUI()
{
    mainVLayout->addWidget(new QLabel, 0, Qt::AlignTop);
    QLabel* title = new QLabel(QString::fromUtf8("图像处理"));
    title->setStyleSheet(kTitleStyle);
    mainVLayout->addWidget(title, 0, Qt::AlignTop);

    QWidget* checkRow = new QWidget(this);
    setWidgetBackgroundColor(checkRow, kRowColor);
    QHBoxLayout* checkLayout = new QHBoxLayout;
    brightBalanceCKB = new QCheckBox(QString::fromUtf8("文档优化"));
    QString textEn;
    const bool on = m_cfgSet.readValue("bTextEn", textEn) == 0 && textEn.toInt(nullptr, 10) != 0;
    brightBalanceCKB->setChecked(on);
    brightBalanceCKB->setEnabled(true);
    checkLayout->addWidget(brightBalanceCKB);
    checkRow->setLayout(checkLayout);
    mainVLayout->addWidget(checkRow, 0, Qt::AlignTop);

    // Image type, text watermark, hands-free capture. Until a save the type stays what
    // the file says, so a window closed without saving changes no capture.
    m_imageRows = new ImageRows(this);
    const ImageSettings loaded = ImageSettings::read(m_cfgSet);
    nFileType = loaded.fileType;
    for (QWidget* row : m_imageRows->makeRows(this, loaded)) {
        setWidgetBackgroundColor(row, kRowColor);
        mainVLayout->addWidget(row, 0, Qt::AlignTop);
    }

    mainVLayout->addWidget(new QLabel, 0, Qt::AlignTop);

    QWidget* saveRow = new QWidget(this);
    setWidgetBackgroundColor(saveRow, kRowColor);
    QHBoxLayout* saveLayout = new QHBoxLayout;
    saveBtn = new QPushButton(QString::fromUtf8("保存"));
    saveBtn->setFixedWidth(100);
    saveBtn->setStyleSheet(kSaveStyle);
    saveLayout->addWidget(saveBtn, 0, Qt::AlignRight);
    saveRow->setLayout(saveLayout);
    mainVLayout->addWidget(saveRow, 0, Qt::AlignTop);

    connect(saveBtn, SIGNAL(clicked()), this, SLOT(onBtnSaveClicked()));
}

void SetWindow::comboboxCurrentIndexChanged(int index)
{
    const QStringList resolutions = listCameraResolutions(index);
    if (ptypeCbbResolution) {
        ptypeCbbResolution->clearEditText();
        ptypeCbbResolution->clear();
        ptypeCbbResolution->addItems(resolutions);
    }
    if (brightBalanceCKB)
        brightBalanceCKB->setEnabled(true);
    // Changes to the camera shown before are not saved: it gets back what it had.
    if (m_cameraControls)
        m_cameraControls->revert();
    showCameraControls(index);
    fitToRows();
}

void SetWindow::on_FileButton_clicked()
{
    const QString chosen
        = chooseFolder ? chooseFolder(this, QString::fromUtf8("选择保存文件夹"), documentsFolder()) : QString();
    // A cancelled dialog keeps the folder the user had.
    if (!chosen.isEmpty())
        qFile = chosen;
    if (ptypeTxt)
        ptypeTxt->setText(qFile);
}

// The device to keep when no camera is listed: the one the capture window uses,
// or the stored one when there is no capture window.
int SetWindow::deviceInUse()
{
    int device = 0;
    if (g_Camself) {
        device = g_Camself->m_nCurDev;
    } else {
        QString value;
        if (m_cfgSet.readValue("DevName", value) == 0)
            device = value.toInt(nullptr, 10);
    }
    return device < 0 ? 0 : device;
}

// The resolution to keep when the chosen camera lists none: storing 0x0 would stop the picture.
void SetWindow::resolutionInUse(int& width, int& height)
{
    width = 0;
    height = 0;
    if (g_Camself) {
        width = g_Camself->m_nMaxWidth;
        height = g_Camself->m_nMaxHeight;
        return;
    }
    QString x;
    QString y;
    m_cfgSet.readValue("XResolution", x);
    if (m_cfgSet.readValue("YResolution", y) == 0) {
        width = x.toInt(nullptr, 10);
        height = y.toInt(nullptr, 10);
    }
}

void SetWindow::onBtnSaveClicked()
{
    m_bIsSaveData = true;

    m_nDevIndex = ptypeCbbDev ? ptypeCbbDev->currentIndex() : -1;
    if (m_nDevIndex < 0)
        m_nDevIndex = deviceInUse();

    if (ptypeCbbResolution && ptypeCbbResolution->currentIndex() >= 0) {
        const QStringList size = ptypeCbbResolution->currentText().split("x");
        m_nWdith = size.value(0).toInt(nullptr, 10);
        m_nHeight = size.value(1).toInt(nullptr, 10);
    } else {
        resolutionInUse(m_nWdith, m_nHeight);
    }

    m_nFormat = 0;

    m_bIsTextEn = brightBalanceCKB && brightBalanceCKB->checkState() != Qt::Unchecked;
    if (m_imageRows) {
        const ImageSettings shown = m_imageRows->shown();
        nFileType = shown.fileType;
        m_bIsWater = shown.water;
        szWaterContent = shown.waterText;
        cred = shown.waterColour.red();
        cgreen = shown.waterColour.green();
        cblue = shown.waterColour.blue();
        m_nFont = shown.waterFont;
        m_bAutoCapture = shown.autoCapture;
        m_nColorMode = shown.colourMode;
    }

    QString device = numberText(m_nDevIndex);
    QString width = numberText(m_nWdith);
    QString height = numberText(m_nHeight);
    keepStoredCameraUnlessChanged(device, width, height);

    QStringList values;
    values << qFile << device << width << height << (m_bIsWater ? "1" : "0") << szWaterContent << numberText(m_nFont)
           << numberText(cred) << numberText(cgreen) << numberText(cblue) << (m_bIsTextEn ? "1" : "0")
           << numberText(nFileType) << (m_bAutoCapture ? "1" : "0") << numberText(m_nColorMode);

    qDebug("value is %d %d", int(m_bIsWater), int(m_bIsTextEn));

    // On disk before the window closes and before the capture window applies the values.
    m_cfgSet.setValue(values);
    // Beside the index, what the camera is: found again when it is plugged in again in
    // another order.
    m_cfgSet.setOneValue("DevId", identityToStore(device));
    if (m_cameraControls)
        m_cameraControls->keep();

    close();

    if (g_Camself)
        g_Camself->ReshUI();
}

void SetWindow::showCameraInUse(int device, const QSize& size)
{
    m_inUseDevice = device;
    m_inUseSize = size;
}

void SetWindow::keepStoredCameraUnlessChanged(QString& device, QString& width, QString& height)
{
    if (m_inUseDevice < 0 || m_nDevIndex != m_inUseDevice || QSize(m_nWdith, m_nHeight) != m_inUseSize)
        return;
    // Camera and size left as shown: the file keeps the stored ones, which may be back at
    // the next start (a busy camera, a size this camera lacks), instead of the stand-ins.
    // Not those that name no camera attached, nor sizes that are no size.
    QString d;
    QString w;
    QString h;
    if (m_cfgSet.readValue("DevName", d) != 0)
        return;
    m_cfgSet.readValue("XResolution", w);
    m_cfgSet.readValue("YResolution", h);
    bool okDevice = false;
    bool okWidth = false;
    bool okHeight = false;
    const int storedDevice = d.toInt(&okDevice, 10);
    const QSize storedSize(w.toInt(&okWidth, 10), h.toInt(&okHeight, 10));
    const int cameras = ptypeCbbDev ? ptypeCbbDev->count() : 0;
    if (!okDevice || !okWidth || !okHeight || storedDevice < 0 || storedDevice >= cameras || storedSize.isEmpty())
        return;
    device = d;
    width = w;
    height = h;
}

void SetWindow::onButtonCloseClicked()
{
    discard();
}

QString SetWindow::identityToStore(const QString& storedDevice)
{
    QString stored;
    if (storedDevice != numberText(m_nDevIndex) && m_cfgSet.readValue("DevId", stored) == 0)
        return stored; // the stored camera kept
    return LenselExtras::loaded().identity(m_nDevIndex);
}

void SetWindow::discard()
{
    m_bIsSaveData = false;
    // Nothing is written or applied: the camera's controls are as they were.
    if (m_cameraControls)
        m_cameraControls->revert();
    close();
    if (g_Camself)
        g_Camself->UIIsShow(1, true);
}
