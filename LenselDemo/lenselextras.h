#ifndef LENSELEXTRAS_H
#define LENSELEXTRAS_H

// The SDK stand-in's additions beside the C interface (lenselextra.h), looked up at run
// time in the library this program loaded: the maker's library has none of them, and
// then every answer here is "not known" and the window does as it did without them.

#include "lenselextra.h"

#include <QString>

#include <optional>
#include <vector>

class LenselExtras
{
public:
    // The functions the loaded libLensel.so offers, looked up once.
    static const LenselExtras& loaded();

    struct Functions
    {
        CamGetLastCauseFn lastCause = nullptr;
        CamGetStreamStateFn streamState = nullptr;
        CamGetDevIdentityFn identity = nullptr;
        CamGetDevButtonFn button = nullptr;
        CamGetControlCountFn controlCount = nullptr;
        CamGetControlFn control = nullptr;
        CamSetControlFn setControl = nullptr;
    };
    // Tests hand in made-up functions.
    explicit LenselExtras(const Functions& functions)
        : m_f(functions)
    {
    }

    struct Cause
    {
        int code = 0; // errno: EBUSY, EACCES, ENOSPC, ENODEV, ...
        QString text;
    };

    // Why the calling thread's last Cam_* call failed; nothing when it is not known.
    std::optional<Cause> lastCause() const;
    // Why the running stream ended by itself (the camera was unplugged, say); nothing
    // while it runs, without a stream, or when it is not known.
    std::optional<Cause> streamEnded() const;
    // What the camera is whatever its place in the list; "" when not known.
    QString identity(int device) const;
    // The input device of its capture button; "" when it has none or it is not known.
    QString button(int device) const;
    // Its picture controls as it has them now; none when not known.
    bool hasControls() const { return m_f.controlCount && m_f.control && m_f.setControl; }
    std::vector<CamControl> controls(int device) const;
    bool setControl(int device, int id, qint64 value) const;

private:
    Functions m_f;
};

#endif // LENSELEXTRAS_H
