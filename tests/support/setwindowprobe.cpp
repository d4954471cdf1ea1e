/*
 * Opens settings windows for tests and swaps the static SetWindow::chooseFolder, which the windows
 * share, for a recording stub. The stub's constructor installs the replacement and its destructor
 * puts back the saved one.
 */
#include "setwindowprobe.h"

QStringList SetWindowProbe::items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

QStringList defaultResolutions()
{
    return { "3264x2448", "2592x1944", "2048x1536", "1600x1200", "1280x960", "1024x768", "640x480" };
}

std::unique_ptr<SetWindow> openSetWindow(const QStringList& devices, const QStringList& resolutions,
                                         const QStringList& formats)
{
    auto window = std::make_unique<SetWindow>();
    window->InitUI();
    window->InitUIData(1, devices, resolutions, formats);
    return window;
}

FolderChooserStub::FolderChooserStub(QString answer)
    : m_saved(SetWindow::chooseFolder)
{
    // The lambda holds this, so the stub must stay alive while a window can still call it; nested
    // stubs must end in reverse order.
    SetWindow::chooseFolder = [this, answer](QWidget* parent, const QString& caption, const QString& dir) {
        ++calls;
        lastParent = parent;
        lastCaption = caption;
        lastDir = dir;
        return answer;
    };
}

FolderChooserStub::~FolderChooserStub()
{
    SetWindow::chooseFolder = m_saved;
}
