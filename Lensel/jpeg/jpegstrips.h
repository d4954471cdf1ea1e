#ifndef LENSEL_JPEGSTRIPS_H
#define LENSEL_JPEGSTRIPS_H

#include <cstddef>
#include <optional>
#include <vector>

namespace lensel {

// The restart intervals of a baseline JPEG whose restart markers fall on MCU-row
// boundaries. Any run of intervals can be copied out as a JPEG of its own (the same
// tables, the strip's height, markers renumbered), whose pixels are the rows of the
// whole picture it covers: strips decode side by side.
class JpegStrips
{
public:
    struct Component
    {
        int h = 1; // sampling factors
        int v = 1;
    };

    // Nothing for anything else: no restart markers, intervals that do not end on a
    // row, progressive or arithmetic coding, several scans, markers out of order,
    // truncated or damaged structure. The bytes must outlive the result.
    static std::optional<JpegStrips> parse(const unsigned char* jpeg, size_t size);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // Restart intervals and the pixel rows each covers (the last may cover fewer).
    int intervals() const { return int(m_segments.size()); }
    int intervalRows() const { return m_intervalRows; }
    // Pixel rows of intervals [first, end).
    int rows(int first, int end) const;
    // Entropy-coded bytes of interval i, the bulk of the work of decoding it.
    size_t codedBytes(int i) const { return m_segments[size_t(i)].end - m_segments[size_t(i)].begin; }
    int maxH() const { return m_maxH; }
    int maxV() const { return m_maxV; }
    const std::vector<Component>& components() const { return m_components; }

    // A JPEG of intervals [first, end), 0 <= first < end <= intervals().
    std::vector<unsigned char> strip(int first, int end) const;

private:
    struct Segment
    {
        size_t begin; // entropy-coded bytes of one interval, without its marker
        size_t end;
    };

    const unsigned char* m_jpeg = nullptr;
    size_t m_headerSize = 0; // up to the end of the SOS segment
    size_t m_heightAt = 0; // offset of the frame height in the SOF segment
    int m_width = 0;
    int m_height = 0;
    int m_intervalRows = 0;
    int m_maxH = 1;
    int m_maxV = 1;
    std::vector<Component> m_components;
    std::vector<Segment> m_segments;
};

} // namespace lensel

#endif // LENSEL_JPEGSTRIPS_H
