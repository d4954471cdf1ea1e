#ifndef DATATYPE_H
#define DATATYPE_H

#include "MImage.h"

#include <cstddef>
#include <cstdint>

// Capture parameters, passed by value to Cam_CameraCaptureFile. The layout is the
// vendor SDK's: 128 bytes, little-endian, natural alignment. Do not reorder.
typedef struct ImageParam
{
    int32_t nCropType; // 1: crop to the detected page
    MPoint mp4[4]; // manual crop corners (unused: all zero)
    bool bIsTextEn; // document optimisation
    int32_t nRotate; // degrees, multiple of 90, -270..630
    int32_t nColorType; // 0
    bool bIsWater; // text watermark
    bool bIsWaterImage; // image watermark (unused)
    char* szWaterImagePath;
    int32_t x;
    int32_t y;
    int32_t nR;
    int32_t nG;
    int32_t nB;
    int32_t nFont; // watermark font size in pixels
    char* szWaterContent; // UTF-8 watermark text
    unsigned char* buffer;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nSize;
    bool bColorBlance;
    bool bRedEn;
    bool bInverse;
    bool bColorDropOut;
    bool bNoise;
    bool bFillBorder;
    bool bRemoveFinger;
    bool bAutoCampture;
} IMAGEPARAM;

static_assert(sizeof(IMAGEPARAM) == 128, "IMAGEPARAM must be 128 bytes");
static_assert(offsetof(IMAGEPARAM, nCropType) == 0, "layout");
static_assert(offsetof(IMAGEPARAM, mp4) == 4, "layout");
static_assert(offsetof(IMAGEPARAM, bIsTextEn) == 36, "layout");
static_assert(offsetof(IMAGEPARAM, nRotate) == 40, "layout");
static_assert(offsetof(IMAGEPARAM, nColorType) == 44, "layout");
static_assert(offsetof(IMAGEPARAM, bIsWater) == 48, "layout");
static_assert(offsetof(IMAGEPARAM, bIsWaterImage) == 49, "layout");
static_assert(offsetof(IMAGEPARAM, szWaterImagePath) == 56, "layout");
static_assert(offsetof(IMAGEPARAM, x) == 64, "layout");
static_assert(offsetof(IMAGEPARAM, y) == 68, "layout");
static_assert(offsetof(IMAGEPARAM, nR) == 72, "layout");
static_assert(offsetof(IMAGEPARAM, nG) == 76, "layout");
static_assert(offsetof(IMAGEPARAM, nB) == 80, "layout");
static_assert(offsetof(IMAGEPARAM, nFont) == 84, "layout");
static_assert(offsetof(IMAGEPARAM, szWaterContent) == 88, "layout");
static_assert(offsetof(IMAGEPARAM, buffer) == 96, "layout");
static_assert(offsetof(IMAGEPARAM, nWidth) == 104, "layout");
static_assert(offsetof(IMAGEPARAM, nHeight) == 108, "layout");
static_assert(offsetof(IMAGEPARAM, nSize) == 112, "layout");
static_assert(offsetof(IMAGEPARAM, bColorBlance) == 116, "layout");
static_assert(offsetof(IMAGEPARAM, bRedEn) == 117, "layout");
static_assert(offsetof(IMAGEPARAM, bInverse) == 118, "layout");
static_assert(offsetof(IMAGEPARAM, bColorDropOut) == 119, "layout");
static_assert(offsetof(IMAGEPARAM, bNoise) == 120, "layout");
static_assert(offsetof(IMAGEPARAM, bFillBorder) == 121, "layout");
static_assert(offsetof(IMAGEPARAM, bRemoveFinger) == 122, "layout");
static_assert(offsetof(IMAGEPARAM, bAutoCampture) == 123, "layout");

#ifdef QT_CORE_LIB
#include <QMetaType>
#include <QString>

// One thumbnail entry: the image file and the name drawn under it.
struct PicItemData
{
    QString picPath;
    QString picName;
};
Q_DECLARE_METATYPE(PicItemData)
#endif

#endif // DATATYPE_H
