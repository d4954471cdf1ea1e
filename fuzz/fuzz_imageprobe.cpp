// The PDF export's header reader with arbitrary bytes: whatever it says must hold
// together (a known format has a size within bounds; JPEG and PNG data it would copy
// as they are lie inside the input).
#include "imageprobe.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const pdfexport::ImageFacts facts = pdfexport::ImageProbe::probe(buffer);
    if (facts.format == pdfexport::ImageFacts::Format::Unknown)
        return 0;
    if (facts.size.width() <= 0 || facts.size.height() <= 0 || facts.dpiX < 0 || facts.dpiY < 0)
        std::abort();
    if (facts.jpegEmbeddable && facts.format != pdfexport::ImageFacts::Format::Jpeg)
        std::abort();
    for (const auto& range : facts.pngData) {
        if (range.first < 0 || range.second < 0 || range.first + range.second > qint64(size))
            std::abort();
    }
    return 0;
}
