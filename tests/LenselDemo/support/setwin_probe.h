/*
 * Lets a test set up, drive and check a SetWindow. A test prepares the settings file with
 * writeSettings or removeSettings, builds the window with open, reaches its controls through a
 * SetWindowProbe, then compares what was stored through readSettings or storedTwelve. The file
 * outlives each helper call, so it stays for the next test until something removes it. The folder
 * chooser is a static of SetWindow, so a FolderChooserStub affects each window that uses it, not
 * just one.
 */
#ifndef SETWIN_PROBE_H
#define SETWIN_PROBE_H

// Test access to the settings window's controls, and helpers for the settings file
// beside the test program.

#include "ccfgcontrol.h"
#include "setwindow.h"
#include "titlebar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QMap>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>

struct SetWindowProbe
{
    explicit SetWindowProbe(SetWindow& window)
        : w(window)
    {
    }
    // Held by reference: the window must outlive the probe. The accessors return its live widgets,
    // not copies.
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

    static QStringList items(const QComboBox* box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
};

namespace setwin {

inline QStringList defaultResolutions()
{
    return { "3264x2448", "2592x1944", "2048x1536", "1600x1200", "1280x960", "1024x768", "640x480" };
}

// Built the way the capture window opens its settings.
inline std::unique_ptr<SetWindow> open(const QStringList& devices, const QStringList& resolutions,
                                       const QStringList& formats = { "MJPG" })
{
    auto window = std::make_unique<SetWindow>();
    window->InitUI();
    window->InitUIData(1, devices, resolutions, formats);
    return window;
}

inline void removeSettings()
{
    QFile::remove(CCfgControl::settingsPath());
}

// Writes the given keys into the "Settings" group of a fresh settings file.
inline void writeSettings(const QMap<QString, QString>& values)
{
    // QSettings merges into an existing file, so without this, keys from an earlier test would
    // survive beside the new ones.
    removeSettings();
    QSettings ini(CCfgControl::settingsPath(), QSettings::IniFormat);
    // The slash is QSettings' group separator: "FilePath" lands under [Settings], where
    // readSettings looks for it.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        ini.setValue("Settings/" + it.key(), it.value());
    ini.sync();
}

inline QMap<QString, QString> readSettings()
{
    QMap<QString, QString> out;
    if (!QFile::exists(CCfgControl::settingsPath()))
        return out;
    QSettings ini(CCfgControl::settingsPath(), QSettings::IniFormat);
    ini.beginGroup("Settings");
    for (const QString& key : ini.childKeys())
        out.insert(key, ini.value(key).toString());
    return out;
}

// The twelve stored values in their written order, for comparison in one go.
inline QStringList storedTwelve()
{
    const QMap<QString, QString> s = readSettings();
    QStringList out;
    // An absent key becomes "<missing>", so it differs from one stored empty and the list keeps
    // its twelve positions.
    for (const char* key : { "FilePath", "DevName", "XResolution", "YResolution", "bIsWater", "WaterContent",
                             "WaterFont", "WaterColorR", "WaterColorG", "WaterColorB", "bTextEn", "FileFormat" })
        out << (s.contains(key) ? s.value(key) : QString("<missing>"));
    return out;
}

// Replaces the folder chooser for the life of the object.
class FolderChooserStub
{
public:
    // Stubs that overlap must end in reverse order, because each restores the chooser it found; a
    // later one would otherwise bring back a lambda whose stub is gone.
    explicit FolderChooserStub(QString answer)
        : m_saved(SetWindow::chooseFolder)
    {
        // The lambda records through this, so the stub can't be copied: a copy's calls would be
        // counted in the original.
        SetWindow::chooseFolder = [this, answer](QWidget* parent, const QString& caption, const QString& dir) {
            ++calls;
            lastParent = parent;
            lastCaption = caption;
            lastDir = dir;
            return answer;
        };
    }
    ~FolderChooserStub() { SetWindow::chooseFolder = m_saved; }
    FolderChooserStub(const FolderChooserStub&) = delete;
    FolderChooserStub& operator=(const FolderChooserStub&) = delete;

    int calls = 0;
    // Not owned, and only from the latest call; compare it, but dereference it only while that
    // widget lives.
    QWidget* lastParent = nullptr;
    QString lastCaption;
    QString lastDir;

private:
    SetWindow::FolderChooser m_saved;
};

} // namespace setwin

#endif // SETWIN_PROBE_H
