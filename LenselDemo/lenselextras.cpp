/*
 * Finds the optional Cam_* functions by name at run time and wraps them in Qt and standard types.
 * loaded() fills the function table once; each query then checks its own pointer before calling,
 * and turns a missing function or a failed call into an empty answer, or false from setControl().
 */
#include "lenselextras.h"

#include "lensel.h"

#include <dlfcn.h>

#include <cstring>

namespace {

// POSIX's way from dlsym's pointer to a function's.
template<typename F> F lookUp(const char* name)
{
    // Searches the libraries already loaded into the process and gives null when none has the
    // name.
    void* symbol = dlsym(RTLD_DEFAULT, name);
    F f = nullptr;
    static_assert(sizeof f == sizeof symbol, "function and object pointers differ");
    // Copies the bits because standard C++ does not guarantee a cast from an object pointer to a
    // function pointer.
    std::memcpy(&f, &symbol, sizeof f);
    return f;
}

QString text(const char* buffer)
{
    return QString::fromUtf8(buffer);
}

} // namespace

const LenselExtras& LenselExtras::loaded()
{
    // Initialised on the first call, even if several threads arrive together; a library loaded
    // later is not noticed.
    static const LenselExtras extras([] {
        Functions f;
        f.lastCause = lookUp<CamGetLastCauseFn>("Cam_GetLastCause");
        f.streamState = lookUp<CamGetStreamStateFn>("Cam_GetStreamState");
        f.identity = lookUp<CamGetDevIdentityFn>("Cam_GetDevIdentity");
        f.button = lookUp<CamGetDevButtonFn>("Cam_GetDevButton");
        f.controlCount = lookUp<CamGetControlCountFn>("Cam_GetControlCount");
        f.control = lookUp<CamGetControlFn>("Cam_GetControl");
        f.setControl = lookUp<CamSetControlFn>("Cam_SetControl");
        return f;
    }());
    return extras;
}

std::optional<LenselExtras::Cause> LenselExtras::lastCause() const
{
    if (!m_f.lastCause)
        return std::nullopt;
    int32_t code = 0;
    char buffer[256] = {};
    // A successful call with code 0 and no text also means there is no cause to report.
    if (m_f.lastCause(&code, buffer) != CAM_OK || (code == 0 && !buffer[0]))
        return std::nullopt;
    // Guarantees an end for the conversion even if the buffer was filled completely; the text is
    // then cut to 255 bytes.
    buffer[sizeof buffer - 1] = '\0';
    return Cause { code, text(buffer) };
}

std::optional<LenselExtras::Cause> LenselExtras::streamEnded() const
{
    if (!m_f.streamState)
        return std::nullopt;
    int64_t status = CAM_OK;
    int32_t code = 0;
    char buffer[256] = {};
    // A status of CAM_OK means no ending to report, whatever the code and text hold.
    if (m_f.streamState(&status, &code, buffer) != CAM_OK || status == CAM_OK)
        return std::nullopt;
    buffer[sizeof buffer - 1] = '\0';
    return Cause { code, text(buffer) };
}

QString LenselExtras::identity(int device) const
{
    char buffer[256] = {};
    if (!m_f.identity || m_f.identity(device, buffer) != CAM_OK)
        return {};
    buffer[sizeof buffer - 1] = '\0';
    return text(buffer);
}

QString LenselExtras::button(int device) const
{
    char buffer[256] = {};
    if (!m_f.button || m_f.button(device, buffer) != CAM_OK)
        return {};
    buffer[sizeof buffer - 1] = '\0';
    return text(buffer);
}

std::vector<CamControl> LenselExtras::controls(int device) const
{
    std::vector<CamControl> list;
    int64_t count = 0;
    // hasControls() comes first, so no null pointer is called here or in the loop.
    if (!hasControls() || m_f.controlCount(device, &count) != CAM_OK)
        return list;
    for (int64_t i = 0; i < count; ++i) {
        CamControl c {};
        // Entries that cannot be read are left out, so a position in the list need not equal the
        // index used here.
        if (m_f.control(i, &c) == CAM_OK)
            list.push_back(c);
    }
    return list;
}

bool LenselExtras::setControl(int device, int id, qint64 value) const
{
    return hasControls() && m_f.setControl(device, id, value) == CAM_OK;
}
