/*
 * Keeps the book mode switch in the settings file, passes it to the SDK's preview and captures a
 * book's pages. The optional SDK calls are looked up by name at run time. Where one is absent, the
 * preview is left alone or the capture falls back to the plain one-file call.
 */
#include "bookmode.h"

#include "lensel.h"
#include "lenselbook.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <dlfcn.h>

namespace {

const char* const kKey = "Settings/bBookMode";

// The optional calls, looked up once in whatever SDK the program loaded.
template<typename F> F optionalCall(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// The static keeps the first answer, null included, so a library loaded later is not noticed.
CamCaptureBookFile captureBookFile()
{
    static const CamCaptureBookFile call = optionalCall<CamCaptureBookFile>(CAM_CAPTURE_BOOK_FILE);
    return call;
}

CamSetBookMode setBookMode()
{
    static const CamSetBookMode call = optionalCall<CamSetBookMode>(CAM_SET_BOOK_MODE);
    return call;
}

} // namespace

namespace BookMode {

bool stored(CCfgControl& cfg)
{
    QString value;
    if (cfg.readValue("bBookMode", value) != 0)
        return false;
    // Text that is no number gives 0, so it reads as off.
    return value.toInt(nullptr, 10) != 0;
}

void store(bool on)
{
    const QString path = CCfgControl::savePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings settings(path, QSettings::IniFormat);
    // Saved as a digit because stored() reads a number: a bool would be written as "true", which
    // toInt() turns into 0.
    settings.setValue(kKey, on ? "1" : "0");
    settings.sync();
}

void showInPreview(bool on)
{
    if (const CamSetBookMode call = setBookMode())
        call(on ? 1 : 0);
}

int64_t capture(const QString& leftPath, const QString& rightPath, IMAGEPARAM param, QStringList& written)
{
    written.clear();
    param.nCropType = 2;
    param.bRemoveFinger = true;
    const QByteArray left = leftPath.toUtf8();
    if (const CamCaptureBookFile call = captureBookFile()) {
        const QByteArray right = rightPath.toUtf8();
        // Stays 0 unless the call sets it: a success with 0 pages lists nothing, 1 lists the left
        // path, 2 lists both.
        int64_t pages = 0;
        const int64_t rc = call(0, left.constData(), right.constData(), param, &pages);
        if (rc == CAM_OK && pages >= 1)
            written << leftPath;
        if (rc == CAM_OK && pages >= 2)
            written << rightPath;
        return rc;
    }
    const int64_t rc = Cam_CameraCaptureFile(0, left.constData(), param);
    if (rc == CAM_OK)
        written << leftPath;
    return rc;
}

} // namespace BookMode
