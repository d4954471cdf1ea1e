/*
 * Cuts a JPEG with restart markers into strips that decode on their own, without decoding anything
 * itself. parse walks the header segments, checks that the restart intervals end on MCU rows, then
 * scans the coded data and notes the byte range of each interval. strip joins a copy of the
 * header, with its height changed, to the ranges asked for. This works because a restart marker
 * resets the decoder's DC prediction and starts on a byte boundary, so an interval needs nothing
 * from the one before.
 */
#include "jpegstrips.h"

#include <algorithm>
#include <cstring>

namespace lensel {

namespace {

int be16(const unsigned char* p)
{
    return (p[0] << 8) | p[1];
}

// Rounds up, for a >= 0 and b > 0: 1080 rows in MCUs of 16 give 1095 / 16 = 68 MCU rows.
int ceilDiv(int a, int b)
{
    return (a + b - 1) / b;
}

bool isUnsupportedFrame(unsigned char code)
{
    // Progressive, lossless, hierarchical and arithmetic-coded frames.
    return code == 0xC2 || code == 0xC3 || (code >= 0xC5 && code <= 0xC7) || (code >= 0xC9 && code <= 0xCB)
        || (code >= 0xCD && code <= 0xCF);
}

} // namespace

int JpegStrips::rows(int first, int end) const
{
    // The last interval may reach past the picture: with height 1080 and 16 rows each, interval 67
    // has min(1080, 1088) - 1072 = 8 rows.
    return std::min(m_height, end * m_intervalRows) - first * m_intervalRows;
}

std::optional<JpegStrips> JpegStrips::parse(const unsigned char* jpeg, size_t size)
{
    if (!jpeg || size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return std::nullopt;
    JpegStrips s;
    s.m_jpeg = jpeg;
    int restartInterval = 0;
    bool sawFrame = false;
    size_t pos = 2;
    // The markers up to and including the (only) scan header.
    for (;;) {
        if (pos >= size || jpeg[pos] != 0xFF)
            return std::nullopt;
        // A marker may be preceded by any number of 0xFF fill bytes.
        while (pos < size && jpeg[pos] == 0xFF)
            ++pos;
        if (pos + 3 > size)
            return std::nullopt;
        const unsigned char code = jpeg[pos];
        // These codes carry no length field, so they cannot be stepped over as segments, and none
        // belongs between the start of the picture and its scan.
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD9))
            return std::nullopt;
        const size_t length = size_t(be16(jpeg + pos + 1));
        const size_t body = pos + 3;
        // The length counts its own two bytes but not the marker, so the segment ends at pos + 1 +
        // length.
        if (length < 2 || pos + 1 + length > size)
            return std::nullopt;
        const size_t bodySize = length - 2;
        const unsigned char* b = jpeg + body;
        if (code == 0xC0 || code == 0xC1) {
            if (sawFrame || bodySize < 6 || b[0] != 8)
                return std::nullopt;
            s.m_height = be16(b + 1);
            s.m_width = be16(b + 3);
            const int count = b[5];
            if (s.m_height <= 0 || s.m_width <= 0 || (count != 1 && count != 3) || bodySize != size_t(6 + 3 * count))
                return std::nullopt;
            for (int c = 0; c < count; ++c) {
                Component comp;
                // Each component takes three bytes from b[6]: id, sampling factors, table number.
                // A sampling byte of 0x22 gives h = 2 and v = 2.
                comp.h = b[7 + 3 * c] >> 4;
                comp.v = b[7 + 3 * c] & 15;
                if (comp.h < 1 || comp.h > 4 || comp.v < 1 || comp.v > 4)
                    return std::nullopt;
                s.m_maxH = std::max(s.m_maxH, comp.h);
                s.m_maxV = std::max(s.m_maxV, comp.v);
                s.m_components.push_back(comp);
            }
            // The height follows the one precision byte; strip overwrites it at this offset.
            s.m_heightAt = body + 1;
            sawFrame = true;
        } else if (isUnsupportedFrame(code) || code == 0xDC) {
            return std::nullopt; // DNL too: the height must be known up front
        } else if (code == 0xDD) {
            if (bodySize != 2)
                return std::nullopt;
            restartInterval = be16(b);
        } else if (code == 0xDA) {
            if (!sawFrame || bodySize < 1)
                return std::nullopt;
            const int count = b[0];
            // One interleaved scan of every component, sequential (0..63, no approximation).
            if (count != int(s.m_components.size()) || bodySize != size_t(1 + 2 * count + 3))
                return std::nullopt;
            const unsigned char* tail = b + 1 + 2 * count;
            if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0)
                return std::nullopt;
            // Everything up to here, tables and restart interval included, is copied into each
            // strip unchanged but for the height.
            s.m_headerSize = body + bodySize;
            break;
        }
        pos = body + bodySize;
    }
    if (restartInterval <= 0)
        return std::nullopt;

    // A scan of one component has single blocks as its MCUs; else MCUs span the largest
    // sampling factors.
    const bool single = s.m_components.size() == 1;
    const int mcuWidth = single ? 8 : 8 * s.m_maxH;
    const int mcuHeight = single ? 8 : 8 * s.m_maxV;
    const int mcusPerRow = ceilDiv(s.m_width, mcuWidth);
    const int mcuRows = ceilDiv(s.m_height, mcuHeight);
    // An interval must hold whole MCU rows. A 4:2:0 picture 1920 wide has 120 MCUs per row: an
    // interval of 120 covers 16 pixel rows, while one of 100 would end mid-row and is refused.
    if (restartInterval % mcusPerRow != 0)
        return std::nullopt;
    const int rowsPerInterval = restartInterval / mcusPerRow;
    s.m_intervalRows = rowsPerInterval * mcuHeight;
    // Strips must start on a row of the decoder's own grouping.
    if (s.m_intervalRows % (8 * s.m_maxV) != 0)
        return std::nullopt;
    const int intervals = ceilDiv(mcuRows, rowsPerInterval);

    // The entropy-coded data: restart markers in sequence, then the end of the picture.
    s.m_segments.reserve(size_t(intervals));
    size_t begin = s.m_headerSize;
    pos = begin;
    for (;;) {
        if (pos >= size)
            return std::nullopt;
        const void* hit = std::memchr(jpeg + pos, 0xFF, size - pos);
        if (!hit)
            return std::nullopt;
        const size_t at = size_t(static_cast<const unsigned char*>(hit) - jpeg);
        size_t code = at + 1;
        while (code < size && jpeg[code] == 0xFF)
            ++code;
        if (code >= size)
            return std::nullopt;
        const unsigned char c = jpeg[code];
        // A data byte of 0xFF is written as FF 00, so this is not a marker and the segment goes
        // on.
        if (c == 0x00) {
            pos = code + 1; // a stuffed data byte
            continue;
        }
        if (c == 0xD9) {
            s.m_segments.push_back({ begin, at });
            break;
        }
        // Restart numbers run modulo 8: after eight stored segments the next marker must be 0xD0
        // again. One more interval must also remain after it, so 68 intervals allow at most 67
        // markers.
        if (c < 0xD0 || c > 0xD7 || (c & 7) != (s.m_segments.size() & 7) || int(s.m_segments.size()) + 1 >= intervals)
            return std::nullopt;
        s.m_segments.push_back({ begin, at });
        begin = code + 1;
        pos = begin;
    }
    // An end marker that comes too early leaves fewer segments than the height calls for.
    if (int(s.m_segments.size()) != intervals)
        return std::nullopt;
    return s;
}

std::vector<unsigned char> JpegStrips::strip(int first, int end) const
{
    // Two bytes for the end marker, then two per interval for a restart marker. The first interval
    // gets none, so the reserve is two bytes more than needed and the vector does not reallocate.
    size_t total = m_headerSize + 2;
    for (int i = first; i < end; ++i)
        total += m_segments[size_t(i)].end - m_segments[size_t(i)].begin + 2;
    std::vector<unsigned char> out;
    out.reserve(total);
    out.insert(out.end(), m_jpeg, m_jpeg + m_headerSize);
    const int height = rows(first, end);
    out[m_heightAt] = static_cast<unsigned char>(height >> 8);
    out[m_heightAt + 1] = static_cast<unsigned char>(height & 0xFF);
    for (int i = first; i < end; ++i) {
        if (i > first) {
            out.push_back(0xFF);
            // Numbering starts again at 0, as a decoder expects: in strip(5, 8) the marker before
            // interval 6 changes from 0xD5 to 0xD0, and the next is 0xD1.
            out.push_back(static_cast<unsigned char>(0xD0 + ((i - first - 1) & 7)));
        }
        const Segment& seg = m_segments[size_t(i)];
        out.insert(out.end(), m_jpeg + seg.begin, m_jpeg + seg.end);
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

} // namespace lensel
