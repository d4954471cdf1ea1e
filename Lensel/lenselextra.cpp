// Our additions beside the C interface (lenselextra.h), exported like it, each call
// journalled. Programs resolve them at run time, so the maker's library still drops in.
#include "lenselextra.h"

#include "callboundary.h"
#include "sdk.h"

#include <cstring>

using lensel::CameraControl;
using lensel::FailureCause;
using lensel::guarded;
using lensel::journalled;
using lensel::JsonLine;
using lensel::Sdk;

namespace {

// Both pointers must be non-null, which the callers check first, and text needs the 256 bytes that
// the header promises.
void copyCause(const FailureCause& cause, int32_t* code, char* text)
{
    *code = cause.code;
    Sdk::copyName(cause.text, text);
}

// Out-parameter text in the journal: what the call left, or null.
const char* left(int64_t rc, const char* text)
{
    return rc == CAM_OK ? text : nullptr;
}

} // namespace

extern "C" {

LENSEL_EXPORT int64_t Cam_GetLastCause(int32_t* code, char* text)
{
    // Read before the boundary clears the cause for this call.
    const FailureCause last = lensel::Cause::current();
    // The null check sits inside the guarded call, so a bad argument is journalled like any other
    // failure.
    const int64_t rc = guarded([&]() -> int64_t {
        if (!code || !text)
            return CAM_ERR_INPUT;
        copyCause(last, code, text);
        return CAM_OK;
    });
    JsonLine line("Cam_GetLastCause");
    // argOut() takes a 64-bit value, so the 32-bit code is widened into a local. It is read only
    // after CAM_OK, as code may be null otherwise.
    const int64_t shown = rc == CAM_OK ? *code : 0;
    line.argOut(rc == CAM_OK ? &shown : nullptr).argText(left(rc, text));
    // The status is held back so that restoring the cause is the last step. Asking twice gives the
    // same answer, and so does asking again after a CAM_ERR_INPUT.
    const int64_t status = journalled(line, rc);
    lensel::Cause::set(last); // asking does not change the answer
    return status;
}

LENSEL_EXPORT int64_t Cam_GetStreamState(int64_t* status, int32_t* code, char* text)
{
    FailureCause cause;
    const int64_t rc = guarded([&]() -> int64_t {
        // Only the two pointers that copyCause() writes through are checked here; status goes on
        // to streamState() as it came.
        if (!code || !text)
            return CAM_ERR_INPUT;
        // Two statuses are in play. For an unplugged camera the call returns CAM_OK and *status
        // holds CAM_ERR_IO; with no stream the call itself returns CAM_ERR_ORDER, and code and
        // text stay untouched.
        const int64_t r = Sdk::instance().streamState(status, cause);
        if (r == CAM_OK)
            copyCause(cause, code, text);
        return r;
    });
    const int64_t shown = rc == CAM_OK ? *code : 0;
    return journalled(JsonLine("Cam_GetStreamState")
                          .argOut(rc == CAM_OK ? status : nullptr)
                          .argOut(rc == CAM_OK ? &shown : nullptr)
                          .argText(left(rc, text)),
                      rc);
}

LENSEL_EXPORT int64_t Cam_GetDevIdentity(int64_t device, char* identity)
{
    const int64_t rc = guarded([&] { return Sdk::instance().devIdentity(device, identity); });
    return journalled(JsonLine("Cam_GetDevIdentity").arg(device).argText(left(rc, identity)), rc);
}

LENSEL_EXPORT int64_t Cam_GetDevButton(int64_t device, char* path)
{
    const int64_t rc = guarded([&] { return Sdk::instance().devButton(device, path); });
    // An empty path after CAM_OK means a camera without a button; left() keeps that apart from a
    // failed call, which shows as null.
    return journalled(JsonLine("Cam_GetDevButton").arg(device).argText(left(rc, path)), rc);
}

LENSEL_EXPORT int64_t Cam_GetControlCount(int64_t device, int64_t* count)
{
    const int64_t rc = guarded([&] { return Sdk::instance().controlCount(device, count); });
    return journalled(JsonLine("Cam_GetControlCount").arg(device).argOut(rc == CAM_OK ? count : nullptr), rc);
}

LENSEL_EXPORT int64_t Cam_GetControl(int64_t index, CamControl* control)
{
    const int64_t rc = guarded([&]() -> int64_t {
        if (!control)
            return CAM_ERR_INPUT;
        CameraControl c;
        const int64_t r = Sdk::instance().control(index, c);
        // A failed lookup leaves the caller's struct as it was.
        if (r != CAM_OK)
            return r;
        // Besides blanking the unused choices, this sets choiceCount to 0, from which the loop
        // below counts up.
        std::memset(control, 0, sizeof *control);
        control->id = c.id;
        // The number is passed on as it is, so the kinds of CameraControl must keep the values of
        // CAM_CTRL_RANGE, CAM_CTRL_SWITCH and CAM_CTRL_CHOICE.
        control->kind = int32_t(c.kind);
        control->minimum = c.minimum;
        control->maximum = c.maximum;
        control->step = c.step;
        control->defaultValue = c.defaultValue;
        control->value = c.value;
        control->inactive = c.inactive;
        for (int64_t choice : c.choices) {
            // The C struct has room for 8 choices: of 10, the first 8 are copied and choiceCount
            // stays at 8.
            if (control->choiceCount < CAM_CTRL_MAX_CHOICES)
                control->choices[control->choiceCount++] = choice;
        }
        return CAM_OK;
    });
    JsonLine line("Cam_GetControl");
    line.arg(index);
    if (rc == CAM_OK) {
        // CAM_OK implies that control is not null, so it may be read here.
        const int64_t id = control->id, value = control->value;
        line.field("id", &id).field("value", &value);
    }
    line.argPointer(control);
    return journalled(line, rc);
}

LENSEL_EXPORT int64_t Cam_SetControl(int64_t device, int32_t id, int64_t value)
{
    // The control is named by its CAM_CTRL_ id, not by the list index that Cam_GetControl takes.
    const int64_t rc = guarded([&] { return Sdk::instance().setControl(device, id, value); });
    return journalled(JsonLine("Cam_SetControl").arg(device).arg(id).arg(value), rc);
}

} // extern "C"
