// LastSetting.ini with arbitrary content, read through the capture window's start-up
// and the settings window: filling it, choosing another camera, saving it (which
// restarts the stream). Nothing is captured: the folder in the file could be anywhere.
#include "cammainwindow.h"
#include "ccfgcontrol.h"
#include "fuzzsupport.h"
#include "setwindow.h"

#include <QComboBox>
#include <QFile>
#include <QMetaObject>

#include <cstdint>
#include <memory>

namespace {

void startWith(const uint8_t* data, size_t size)
{
    {
        QFile ini(CCfgControl::settingsPath());
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        ini.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    auto window = std::make_unique<CamMainWindow>(nullptr);
    QMetaObject::invokeMethod(window.get(), "onButtonSetClicked");
    if (SetWindow* set = window->m_set) {
        for (QComboBox* box : set->findChildren<QComboBox*>())
            box->setCurrentIndex(box->count() - 1);
        QMetaObject::invokeMethod(set, "onBtnSaveClicked");
    }
    QCoreApplication::processEvents();
    window.reset();
    QCoreApplication::processEvents();
    QFile::remove(CCfgControl::settingsPath());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Two cameras with a few sizes, slow, so that the stream costs little.
    setenv("LENSEL_CAMERAS", "Desk Camera:res=320x240/640x480,fps=5;Spare:res=160x120,fps=5", 1);
    fuzzsupport::application();
    fuzzsupport::quietConsoles();
    // Once before the inputs: Qt fills its font and style caches on first use, which
    // would look like a leak of the first input.
    static const char warm[] = "[Settings]\nDevName=1\nXResolution=160\nYResolution=120\nbTextEn=1\n";
    startWith(reinterpret_cast<const uint8_t*>(warm), sizeof warm - 1);
    startWith(nullptr, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    startWith(data, size);
    return 0;
}
