#ifndef PDFEXPORT_PAGEPICTURE_H
#define PDFEXPORT_PAGEPICTURE_H

#include "imageprobe.h"
#include "pagebitmap.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace pdfexport {

// A page's picture made grey or black and white for the document: decoded to grey (a
// JPEG straight to its brightness, at a reduced size when asked), then stored as an 8-bit
// grey JPEG or as CCITT Group 4.
class PagePicture
{
public:
    // The stored picture's brightness, at 1/scale of its size (1, 2, 4 or 8; JPEG pictures
    // only, others at full size); empty with *error on failure.
    static imaging::GreyImage decodeGrey(const QString& path, const ImageFacts& facts, int scale, QString* error);
    // An 8-bit grey baseline JPEG, its Huffman tables made for the picture.
    static QByteArray greyJpeg(const imaging::GreyImage& grey, int quality);
    // Chosen by measurement on 300 dpi A4 text pages with white paper: 50 codes a third
    // smaller than 75 and reads as well (text recognition finds the same words).
    static constexpr int greyQuality = 50;
    // The picture's resolution as stored (300 dpi where it carries none).
    static double dpiOf(const ImageFacts& facts);
};

} // namespace pdfexport

#endif // PDFEXPORT_PAGEPICTURE_H
