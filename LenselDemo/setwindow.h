#ifndef SETWINDOW_H
#define SETWINDOW_H

#include "ccfgcontrol.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

class CameraControlsPanel;
class ImageRows;
class TitleBar;

namespace Ui {
class SetWindow;
}

// The settings window. Its public state is what the capture window reads after
// the window has closed: the hand-over between the two windows.
class SetWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The window was closed by saving; while true the capture uses this window's values.
    bool m_bIsSaveData = false;

    explicit SetWindow(QWidget* parent = nullptr);
    ~SetWindow() override;

    void InitUI();
    void InitTitleBar();
    void InitUIData(int nComboxType, QStringList listDevData, QStringList listResolutionData,
                    QStringList listFormatList);
    void imgEditParUI();
    void setWidgetBackgroundColor(QWidget* parwidget, QColor color);

    // The camera and size that stream, shown instead of the stored ones (start-up may
    // have fallen back to another camera or size). Before InitUIData.
    void showCameraInUse(int device, const QSize& size);
    // Closes the window as its close button does: nothing is written or applied.
    void discard();

    // The folder chooser behind "浏览": parent, caption and start folder in, the chosen
    // folder out (empty when cancelled). Tests swap it so that no modal dialog blocks.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& caption, const QString& dir)>;
    static FolderChooser chooseFolder;
    static QString chooseFolderWithDialog(QWidget* parent, const QString& caption, const QString& dir);

public slots:
    void deviceParUIDev(QString titleName, QString parName, int parIndex, int parType, QStringList parValue,
                        bool isAddTitleTopMargin = false, bool isLastPar = false);
    void deviceParUIResolution(QString titleName, QString parName, int parIndex, int parType, QStringList parValue,
                               bool isAddTitleTopMargin = false, bool isLastPar = false);

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void onBtnSaveClicked();
    void comboboxCurrentIndexChanged(int index);
    void on_FileButton_clicked();
    void onButtonCloseClicked();

private:
    friend struct SetWindowProbe; // tests reach the controls through it

    static QString documentsFolder();
    void fitToRows();
    void placeOverOwner(); // over the capture window, or the desktop's centre without one
    void keepStoredCameraUnlessChanged(QString& device, QString& width, QString& height);
    int deviceInUse();
    // The camera's identity to store beside DevName: the shown camera's, or the stored one
    // where the save keeps the stored camera.
    QString identityToStore(const QString& storedDevice);
    void showCameraControls(int device);
    void resolutionInUse(int& width, int& height);

    Ui::SetWindow* ui = nullptr;
    TitleBar* m_title = nullptr;
    QHBoxLayout* winLayout = nullptr;
    QWidget* mainWidget = nullptr;
    QVBoxLayout* mainVLayout = nullptr;
    QCheckBox* brightBalanceCKB = nullptr;
    QPushButton* saveBtn = nullptr;
    QComboBox* ptypeCbbDev = nullptr;
    QComboBox* ptypeCbbResolution = nullptr;
    QTextEdit* ptypeTxt = nullptr;
    QPushButton* FileBtn = nullptr;
    ImageRows* m_imageRows = nullptr; // image type, watermark and hands-free rows
    CameraControlsPanel* m_cameraControls = nullptr; // the shown camera's picture controls
    CCfgControl m_cfgSet;
    int m_inUseDevice = -1; // the camera that streams; -1: show the stored one
    QSize m_inUseSize;

public:
    QString qFile; // the capture folder chosen in this window
    int m_nDevIndex = 0; // set by a save
    int m_nWdith = 0; // set by a save
    int m_nHeight = 0; // set by a save
    int m_nFormat = 0; // set to 0 by a save
    bool m_bIsTextEn = false;
    bool m_bIsWater = false;
    QString szWaterContent;
    int m_nFont = 20;
    int cred = 0;
    int cgreen = 0;
    int cblue = 0;
    int nFileType = 0; // "FileFormat" code; 0 = jpg
    bool m_bAutoCapture = false; // hands-free capture ("bAutoCapture"); set by a save
    int m_nColorMode = 0; // the stills' and exports' colour mode ("ColorMode"); set by a save
};

#endif // SETWINDOW_H
