#include "previewsampling.h"

#include "previewrenderer.h"

#include <algorithm>
#include <cstring>

namespace {

// Every source index the map names once, in order (the maps never go backwards).
std::vector<int> distinct(std::vector<int> map)
{
    map.erase(std::unique(map.begin(), map.end()), map.end());
    return map;
}

// n of s indices, spread evenly: all of them when n reaches s.
std::vector<int> spread(int s, int n)
{
    std::vector<int> picked;
    if (n >= s) {
        picked.resize(size_t(s));
        for (int i = 0; i < s; ++i)
            picked[size_t(i)] = i;
        return picked;
    }
    picked.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        picked[size_t(i)] = int((int64_t(2 * i + 1) * s) / (2 * int64_t(n)));
    return picked;
}

} // namespace

PreviewSampling PreviewSampling::of(const QSize& frame, const PreviewView& view)
{
    PreviewSampling s;
    s.frame = frame;
    if (frame.isEmpty())
        return s;
    if (!view.isValid()) {
        const int longSide = qMax(frame.width(), frame.height());
        const double scale = longSide > kFirstSide ? double(kFirstSide) / longSide : 1.0;
        s.columns = spread(frame.width(), qMax(1, int(frame.width() * scale)));
        s.rows = spread(frame.height(), qMax(1, int(frame.height() * scale)));
        return s;
    }
    const QRect target = PreviewRenderer::targetRect(frame, view.shown, view.scale, view.rotate);
    std::vector<int> xs, ys;
    PreviewRenderer::sourceMaps(frame, target, PreviewRenderer::quarterTurns(view.rotate), view.clip, xs, ys);
    s.columns = distinct(std::move(xs));
    s.rows = distinct(std::move(ys));
    if (s.columns.empty() || s.rows.empty()) {
        // Nothing of it shows (a window too small): one pixel, so there is a frame.
        s.columns = { 0 };
        s.rows = { 0 };
    }
    return s;
}

void PreviewSampling::toNearest(const std::vector<int>& kept, std::vector<int>& ascending)
{
    // One walk along both, as the queries only go up: a paint maps its few hundred
    // columns in as many steps.
    size_t j = 0;
    const size_t n = kept.size();
    for (int& v : ascending) {
        while (j + 1 < n && (kept[j + 1] <= v || kept[j + 1] - v <= v - kept[j]))
            ++j;
        v = n ? int(j) : 0;
    }
}

void PreviewSampling::gather(const uchar* packed, QImage& into) const
{
    const QSize size = keptSize();
    if (into.size() != size || into.format() != QImage::Format_RGB888)
        into = QImage(size, QImage::Format_RGB888);
    if (!packed || into.isNull())
        return;
    const size_t rowBytes = size_t(frame.width()) * 3;
    const bool allColumns = int(columns.size()) == frame.width();
    uchar* const base = into.bits(); // once: every scanLine() would detach anew
    const size_t stride = size_t(into.bytesPerLine());
    for (size_t r = 0; r < rows.size(); ++r) {
        const uchar* src = packed + size_t(rows[r]) * rowBytes;
        uchar* dst = base + r * stride;
        if (allColumns) {
            std::memcpy(dst, src, rowBytes);
            continue;
        }
        for (const int x : columns) {
            const uchar* p = src + size_t(x) * 3;
            dst[0] = p[0];
            dst[1] = p[1];
            dst[2] = p[2];
            dst += 3;
        }
    }
}
