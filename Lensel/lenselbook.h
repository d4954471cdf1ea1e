#ifndef LENSELBOOK_H
#define LENSELBOOK_H

// Calls beside the camera SDK's C interface (lensel.h), which the maker's library may
// not have: programs look them up at run time (dlsym) and do without them when absent.

#include "datatype.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One still, as Cam_CameraCaptureFile takes it, that may give two pictures. With
// nCropType 2 (book mode) an open book's left page goes to leftPath and its right page
// to rightPath; a single page (or nothing found) goes to leftPath alone. Any other
// nCropType writes leftPath alone, as Cam_CameraCaptureFile would. *pages says how many
// files were written: 1 or 2, and 0 when the call fails. Both files appear or neither:
// each is written in full before either is put in place. Status codes as for
// Cam_CameraCaptureFile; both paths must name the same format.
int64_t Cam_CameraCaptureBookFile(int64_t reserved, const char* leftPath, const char* rightPath, IMAGEPARAM param,
                                  int64_t* pages);

// Book mode on (1) or off (0) for the live picture: while it is on, preview frames show
// the outline of an open book's spread and its gutter (with auto-crop on or off). Stills
// take their mode from each capture's nCropType.
int64_t Cam_SetBookMode(int32_t on);

// Their names and types, for dlsym.
#define CAM_CAPTURE_BOOK_FILE "Cam_CameraCaptureBookFile"
typedef int64_t (*CamCaptureBookFile)(int64_t reserved, const char* leftPath, const char* rightPath, IMAGEPARAM param,
                                      int64_t* pages);
#define CAM_SET_BOOK_MODE "Cam_SetBookMode"
typedef int64_t (*CamSetBookMode)(int32_t on);

#ifdef __cplusplus
}
#endif

#endif // LENSELBOOK_H
