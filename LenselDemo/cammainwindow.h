#ifndef CAMMAINWINDOW_H
#define CAMMAINWINDOW_H

#include "camerachoice.h"
#include "capturesettings.h"
#include "ccfgcontrol.h"
#include "previewrenderer.h"
#include "previewstatus.h"

#include <QBoxLayout>
#include <QImage>
#include <QListView>
#include <QMainWindow>
#include <QModelIndex>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class CaptureSeries;
class CameraLink;
class HandsFreeCapture;
class SeriesView;
namespace pdfexport {
class ThumbnailPdfExport;
}
class QTimer;
class SetWindow;
class TitleBar;

namespace Ui {
class CamMainWindow;
}

// The capture window of both programs: live preview, capture, thumbnails.
//
// Its fixed surface: the public members below (layouts, widgets, lists, counters and
// flags, under these names and types), the slot names (connected by name, and invoked
// by name in tests and fuzzers), the toggle counters (auto-crop is on while m_nCropIndex
// is odd; nRightRotateIndex, nLeftRotateIndex and nRotate for the turns), the signal
// commitend, and the globals g_Camself, g_Camimage and MutexCamDataBuffLock at the end
// of this file (with g_CamSampling beside them). Who relies on it:
//   - OptikaServer (optikaserver.cpp, main.cpp): ShowCommitButton, listViewImagePath,
//     listViewModel, m_bIsCommit, commitend, startFromStoredSettings, show/hide/close;
//   - the settings window (setwindow.cpp), through g_Camself: ReshUI, UIIsShow, the
//     camera in use;
//   - tests/LenselDemo, tests/support (framefeed: the frame globals and ReceiveImage;
//     windowfixture), tests/OptikaServer/support/testcontrol.cpp (scanBtn, saveBtn, the
//     lists, m_bIsCommit), fuzz/fuzz_settings.cpp, fuzz/fuzz_messages.cpp (m_set,
//     onButtonSetClicked, addItem), bench/bench_preview, bench_scan, bench_upload.
// Rename or retype none of it; new behaviour goes into the helpers beside this file
// (camera choice, capture settings and parameters, preview, keys), which are free.
class CamMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit CamMainWindow(QWidget* parent = nullptr);
    ~CamMainWindow() override;

    // Before the window is made: a window that streams only while it is shown (the
    // bridge's, hidden until a page opens it), so that it holds no camera meanwhile.
    static void setStreamWhileShown(bool onlyWhileShown);

    void InitDataP();
    int InitSDK();
    void initUI();
    void initConnection();
    void UIIsShow(int nType, bool bIsShow);
    void ShowCommitButton(bool bIsShow);
    void addItem(QString path);
    void PreviewImage();
    void ReshUI();
    // A page opens the window in web mode: it starts from the stored settings, not from
    // what the page before left (the view upright, auto-crop on, no settings window).
    void startFromStoredSettings();
    // A page's settings (the bridge's settings.set), no settings window open: the stream
    // moves to `camera` where it differs from the running one (while the window streams;
    // else at its next start), and from now on captures and hands-free capture take the
    // settings file's values, as after a save in the settings window. False when
    // `camera` gives no picture: the stream before goes on, and no box says so.
    bool takeStoredSettings(const std::optional<CameraChoice>& camera);
    bool streaming() const { return m_bStreaming; }
    // Where the live picture is fitted: the preview area below the title row and above
    // the tool strip's band, in window coordinates.
    QRect previewArea() const;

    HandsFreeCapture* handsFree() const { return m_handsFree; }
    // The captures as the thumbnail list shows them, with their ids and edits.
    CaptureSeries* series() const { return m_series; }
    CameraLink* cameraLink() const { return m_link; }
    // What the preview says besides the picture (a camera that stopped sending).
    const PreviewStatus& previewStatus() const { return m_status; }

    // Frame callback handed to the SDK; may run on the SDK's own thread.
    static int ReceiveImage(void* data, int size, int w, int h, int nFormatType);

signals:
    void commitend();

private slots:
    void slotScanBtnClicked();
    void slotOneTOneBtnClicked();
    void slotZoomInBtnClicked();
    void slotZoomOutBtnClicked();
    void slotRotateLeftBtnClicked();
    void slotRotateRightBtnClicked();
    void slotCutBtnClicked();
    void slotbookBtnClicked();
    void slotSaveBtnClicked();
    void slotImgListViewPressed(const QModelIndex nIndex);
    void onButtonMinClicked();
    void onButtonRestoreClicked();
    void onButtonMaxClicked();
    void onButtonCloseClicked();
    void onButtonSetClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    Ui::CamMainWindow* ui = nullptr;
    QVBoxLayout* mainVLayout1 = nullptr;
    QVBoxLayout* winVLayout = nullptr;
    QHBoxLayout* mainVLayout = nullptr;
    QVBoxLayout* leftVLayout = nullptr;
    QHBoxLayout* videoHLayout = nullptr;
    QVBoxLayout* leftBottomVLayout = nullptr;
    QVBoxLayout* rightVLayout = nullptr;
    QVBoxLayout* rightTopVLayout = nullptr;
    QVBoxLayout* rightBottomVLayout = nullptr;
    QHBoxLayout* toolBarHLayout = nullptr;
    QWidget* maintopWidget1 = nullptr;
    QWidget* mainWidget = nullptr;
    QWidget* leftWidget = nullptr;
    QWidget* videoWidget = nullptr;
    QWidget* leftBottomWidget = nullptr;
    QWidget* rightWidget = nullptr;
    QWidget* rightTopWidget = nullptr;
    QWidget* rightBottomWidget = nullptr;
    QWidget* toolBarWidget = nullptr;
    QPushButton* scanBtn = nullptr;
    QPushButton* oneTOneBtn = nullptr;
    QPushButton* zoomInBtn = nullptr;
    QPushButton* zoomOutBtn = nullptr;
    QPushButton* rotateLeftBtn = nullptr;
    QPushButton* rotateRightBtn = nullptr;
    QPushButton* cutBtn = nullptr;
    QPushButton* bookBtn = nullptr;
    QListView* imgListView = nullptr;
    QStandardItemModel* listViewModel = nullptr;
    QSortFilterProxyModel* listViewProxyModel = nullptr;
    QPushButton* saveBtn = nullptr;
    SetWindow* m_set = nullptr;
    TitleBar* m_titleBar = nullptr;
    int m_nMaxWidth = 0;
    int m_nMaxHeight = 0;
    int m_nCurDev = -1;
    int m_nCurFormat = 0;
    QStringList listDevName;
    QStringList listFormat;
    QStringList listResolution;
    bool bIsConnect = true;
    bool bIsManualCrop = false;
    qreal nRotate = 0.0;
    int nRightRotateIndex = 0;
    int nLeftRotateIndex = 0;
    CCfgControl m_cfg;
    QStringList listViewImagePath;
    bool m_bIsPressSet = false;
    bool m_bNOSDKDraw = false;
    int m_nImageIndex = 0;
    int m_nCropIndex = 1;
    QString FilePath;
    qreal nVideoScaleSize = 1.0;
    bool m_bIsCommit = false;
    int VIDEO_MAX_SIZE = 1000;
    int VIDEO_MIN_SIZE = -100;
    bool m_bIsShowCommit = false;
    bool m_bIsSet = false;

private:
    // The failure box (start-up, a stream or a capture that failed): modal, without parent.
    void showStartupMessage(const QString& text);
    // The crop button looks pressed exactly while auto-crop is on (m_nCropIndex odd).
    void showCropState();
    // Start-up's failure box for cameras that are listed but cannot be opened.
    void showNoAccessMessage();
    // A failure box that does not block (a still, a restart).
    void showFailure(const char* text);
    // The current camera and size (m_nCurDev, m_nMaxWidth, m_nMaxHeight).
    void useChoice(const CameraChoice& choice);
    // The sizes a camera offers (format 0), "WxH" each.
    QStringList offeredSizes(int device) const;
    bool startStream(int device, const QSize& size); // true when frames flow
    // m_bStreaming, with the watch on frames that goes with it.
    void setStreaming(bool streaming);
    static quint64 framesDelivered();
    void checkFrames();
    // The camera went (unplugged): the stream is stopped and the preview says so; a
    // camera that comes back is tried; its own button captures.
    void cameraGone();
    void cameraMayBeBack();
    void cameraButtonPressed();
    // Starts the preview as start-up does, and tells the user when nothing streams.
    void startPreviewOrSay();
    // Settings windows opened or saved before count no more: the file's values hold.
    void forgetSettingsWindows();
    // What the settings file and the latest settings window hold for a capture.
    std::optional<CaptureSettings> fileCaptureSettings();
    std::optional<CaptureSettings> windowCaptureSettings() const;

    // The settings window whose values captures take: the latest saved one, or none.
    const SetWindow* settingsInUse() const;

    QPointer<SetWindow> m_savedSet; // the latest saved settings window (may be m_set)
    PreviewRenderer m_preview; // GUI thread only
    PreviewStatus m_status; // GUI thread only
    QTimer* m_statusTimer = nullptr;
    pdfexport::ThumbnailPdfExport* m_pdfExport = nullptr; // the list's PDF menu, owned by the list
    // Made before g_Camself names this window: the frame callback reaches it through it.
    HandsFreeCapture* m_handsFree = nullptr;
    CaptureSeries* m_series = nullptr; // over listViewModel and listViewImagePath; owned by this window
    SeriesView* m_seriesView = nullptr; // owned by imgListView
    CameraLink* m_link = nullptr; // the SDK's additions: causes, unplug, button, controls
    bool m_bStreaming = false; // a stream started and not stopped since
    QSize m_wantedSize; // start-up's size for any camera: the stored one, else the settled one
};

extern CamMainWindow* g_Camself;
// The latest frame as the preview keeps it: only the pixels that the view shows
// (g_CamSampling says which, and the frame's own size). Both under MutexCamDataBuffLock.
extern QImage* g_Camimage;
extern PreviewSampling g_CamSampling;
extern QMutex MutexCamDataBuffLock;

#endif // CAMMAINWINDOW_H
