#ifndef SETWINDOWPROBE_H
#define SETWINDOWPROBE_H

// Test access to the settings window: its controls, a window built the way the capture
// window builds one, and a stand-in for its folder chooser.

#include "setwindow.h"
#include "titlebar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

struct SetWindowProbe
{
    explicit SetWindowProbe(SetWindow& window)
        : w(window)
    {
    }
    SetWindow& w;

    QComboBox* devices() const { return w.ptypeCbbDev; }
    QComboBox* resolutions() const { return w.ptypeCbbResolution; }
    QTextEdit* folderBox() const { return w.ptypeTxt; }
    QPushButton* browse() const { return w.FileBtn; }
    QCheckBox* textEn() const { return w.brightBalanceCKB; }
    QPushButton* save() const { return w.saveBtn; }
    TitleBar* title() const { return w.m_title; }
    QVBoxLayout* column() const { return w.mainVLayout; }
    QWidget* panel() const { return w.mainWidget; }

    static QStringList items(const QComboBox* box);
};

// The resolutions of the SDK's default virtual camera, largest first.
QStringList defaultResolutions();

// Built the way the capture window opens its settings.
std::unique_ptr<SetWindow> openSetWindow(const QStringList& devices, const QStringList& resolutions,
                                         const QStringList& formats = { "MJPG" });

// Replaces the folder chooser for the life of the object.
class FolderChooserStub
{
public:
    explicit FolderChooserStub(QString answer);
    ~FolderChooserStub();
    FolderChooserStub(const FolderChooserStub&) = delete;
    FolderChooserStub& operator=(const FolderChooserStub&) = delete;

    int calls = 0;
    QWidget* lastParent = nullptr;
    QString lastCaption;
    QString lastDir;

private:
    SetWindow::FolderChooser m_saved;
};

#endif // SETWINDOWPROBE_H
