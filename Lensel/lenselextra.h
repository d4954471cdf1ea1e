#ifndef LENSELEXTRA_H
#define LENSELEXTRA_H

// Additions of our own beside the camera SDK's C interface (lensel.h). The maker's
// library has none of them, so a program never links them: it resolves each at run time
// (dlsym) and does without where one is missing. Same conventions as lensel.h: 64-bit
// status codes (CAM_OK, CAM_ERR_*), 256-byte text buffers, indices from 0.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Why the calling thread's last Cam_* call failed: the system's errno (EBUSY another
// program holds the camera, EACCES no permission, ENOSPC not enough USB bandwidth,
// ENODEV unplugged; 0 where none applies) and a short text naming what failed, for a
// log. Both empty (0, "") when that call did not fail or could not say more.
int64_t Cam_GetLastCause(int32_t* code, char* text);

// The running stream: *status CAM_OK while frames flow, or the error it ended with by
// itself (the camera was unplugged: CAM_ERR_IO), with its cause; CAM_ERR_ORDER (the
// call's status) when there is no stream.
int64_t Cam_GetStreamState(int64_t* status, int32_t* code, char* text);

// What the camera is, whatever its node or its place in the list: its name, its place on
// the bus and its serial number where it has one, '|'-separated. The same camera has the
// same identity after it was plugged in again, in another order.
int64_t Cam_GetDevIdentity(int64_t device, char* identity);

// The input device of the camera's own capture button (it sends KEY_CAMERA), such as
// "/dev/input/event5", or "" when the camera has none.
int64_t Cam_GetDevButton(int64_t device, char* path);

// Picture controls. Cam_GetControlCount reads what the camera offers now and selects the
// list that Cam_GetControl reads (as Cam_GetCameraFormatCount does for format names).
#define CAM_CTRL_AUTOFOCUS 1 // switch
#define CAM_CTRL_FOCUS 2 // range, the camera's own units
#define CAM_CTRL_AUTOEXPOSURE 3 // switch
#define CAM_CTRL_EXPOSURE 4 // range, in 100 microseconds
#define CAM_CTRL_AUTOWHITEBALANCE 5 // switch
#define CAM_CTRL_WHITEBALANCE 6 // range, in kelvin
#define CAM_CTRL_POWERLINE 7 // choice: 0 (off), 50, 60 (Hz); -1 automatic

#define CAM_CTRL_RANGE 0
#define CAM_CTRL_SWITCH 1
#define CAM_CTRL_CHOICE 2

#define CAM_CTRL_MAX_CHOICES 8

typedef struct CamControl
{
    int32_t id; // CAM_CTRL_AUTOFOCUS ...
    int32_t kind; // CAM_CTRL_RANGE, CAM_CTRL_SWITCH, CAM_CTRL_CHOICE
    int64_t minimum;
    int64_t maximum;
    int64_t step;
    int64_t defaultValue;
    int64_t value; // as set now
    int32_t inactive; // set by its automatic for now (focus while auto-focus is on)
    int32_t choiceCount;
    int64_t choices[CAM_CTRL_MAX_CHOICES];
} CamControl;

int64_t Cam_GetControlCount(int64_t device, int64_t* count);
int64_t Cam_GetControl(int64_t index, CamControl* control);
// At once, also while the camera streams. CAM_ERR_INPUT for a control the camera lacks
// or a value out of its range.
int64_t Cam_SetControl(int64_t device, int32_t id, int64_t value);

// The functions' types, for dlsym.
typedef int64_t (*CamGetLastCauseFn)(int32_t*, char*);
typedef int64_t (*CamGetStreamStateFn)(int64_t*, int32_t*, char*);
typedef int64_t (*CamGetDevIdentityFn)(int64_t, char*);
typedef int64_t (*CamGetDevButtonFn)(int64_t, char*);
typedef int64_t (*CamGetControlCountFn)(int64_t, int64_t*);
typedef int64_t (*CamGetControlFn)(int64_t, CamControl*);
typedef int64_t (*CamSetControlFn)(int64_t, int32_t, int64_t);

#ifdef __cplusplus
}
#endif

#endif // LENSELEXTRA_H
