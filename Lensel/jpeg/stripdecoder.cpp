#include "stripdecoder.h"

#include "jpegstrips.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace lensel {

namespace {

// Below this many source pixels a strip is not worth a thread.
constexpr long kPixelsPerStrip = 1L << 19;

// TurboJPEG's own choice for a wanted size: the largest factor that fits within it.
int factorFor(int width, int height, int wantWidth, int wantHeight)
{
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; factors && i < count; ++i) {
        if (TJSCALED(width, factors[i]) <= wantWidth && TJSCALED(height, factors[i]) <= wantHeight)
            return i;
    }
    return -1;
}

// Whether some component is stretched vertically after its IDCT at this scale: fancy
// upsampling then blends in the block rows above and below, so a strip needs one
// interval of its neighbours decoded with it. libjpeg-turbo scales a subsampled
// component's IDCT up by powers of two, as far as 8x8 blocks, before it upsamples.
bool needsNeighbourRows(const JpegStrips& s, tjscalingfactor f)
{
    if ((8 * f.num) % f.denom != 0)
        return true;
    const int smallest = 8 * f.num / f.denom;
    for (const JpegStrips::Component& c : s.components()) {
        int size = smallest;
        while (size < 8 && (s.maxH() * smallest) % (c.h * size * 2) == 0
               && (s.maxV() * smallest) % (c.v * size * 2) == 0)
            size *= 2;
        if (c.v * size != s.maxV() * smallest)
            return true;
    }
    return false;
}

struct Strip
{
    int first = 0; // the intervals whose rows it delivers
    int end = 0;
    int decodeFirst = 0; // the intervals it decodes (with a neighbour each side when needed)
    int decodeEnd = 0;
    int outRow = 0; // where its rows go in the output, and how many
    int outRows = 0;
    int skipRows = 0; // rows of neighbour at the top of its own decode
    int decodeRows = 0; // output rows of its own decode
    bool ok = false;
};

void decodeStrip(const JpegStrips& s, Strip& strip, int width, unsigned char* pixels)
{
    try {
        const std::vector<unsigned char> jpeg = s.strip(strip.decodeFirst, strip.decodeEnd);
        const int pitch = width * 3;
        unsigned char* target = pixels + size_t(strip.outRow) * size_t(pitch);
        std::vector<unsigned char> scratch;
        if (strip.decodeRows != strip.outRows) {
            scratch.resize(size_t(strip.decodeRows) * size_t(pitch));
            target = scratch.data();
        }
        const std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
        // Any warning counts as a failure, as for the whole file.
        strip.ok = tj
            && tjDecompress2(tj.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), target, width, pitch,
                             strip.decodeRows, TJPF_RGB, 0)
                == 0;
        if (strip.ok && !scratch.empty())
            std::memcpy(pixels + size_t(strip.outRow) * size_t(pitch),
                        scratch.data() + size_t(strip.skipRows) * size_t(pitch), size_t(strip.outRows) * size_t(pitch));
    } catch (const std::exception&) {
        strip.ok = false;
    }
}

// Lays out the strips; false when TurboJPEG would not decode each at the same scale into
// rows that add up exactly.
bool plan(const JpegStrips& s, int width, int height, int count, std::vector<Strip>& strips)
{
    const int factor = factorFor(s.width(), s.height(), width, height);
    if (factor < 0)
        return false;
    int factorCount = 0;
    const tjscalingfactor f = tjGetScalingFactors(&factorCount)[factor];
    if (f.num > f.denom || TJSCALED(s.width(), f) != width || TJSCALED(s.height(), f) != height)
        return false;
    const bool neighbours = needsNeighbourRows(s, f);
    const int intervals = s.intervals();
    // Output row where interval i starts; whole intervals scale to whole rows.
    auto outRowOf = [&](int i, int& row) {
        if (i == intervals) {
            row = height;
            return true;
        }
        const long scaled = long(i) * s.intervalRows() * f.num;
        row = int(scaled / f.denom);
        return scaled % f.denom == 0;
    };
    // Strips of about equal coded bytes: text is dearer to decode than blank desk.
    std::vector<int> bounds(size_t(count) + 1, intervals);
    bounds[0] = 0;
    size_t total = 0;
    for (int i = 0; i < intervals; ++i)
        total += s.codedBytes(i);
    size_t done = 0;
    for (int i = 0, k = 1; i < intervals && k < count; ++i) {
        done += s.codedBytes(i);
        // Leave at least one interval for each strip still to come.
        if (done * size_t(count) >= total * size_t(k) || intervals - (i + 1) == count - k)
            bounds[size_t(k++)] = i + 1;
    }
    strips.resize(size_t(count));
    for (int k = 0; k < count; ++k) {
        Strip& strip = strips[size_t(k)];
        strip.first = bounds[size_t(k)];
        strip.end = bounds[size_t(k) + 1];
        strip.decodeFirst = neighbours ? std::max(0, strip.first - 1) : strip.first;
        strip.decodeEnd = neighbours ? std::min(intervals, strip.end + 1) : strip.end;
        int endRow = 0, decodeRow = 0, decodeEndRow = 0;
        if (!outRowOf(strip.first, strip.outRow) || !outRowOf(strip.end, endRow)
            || !outRowOf(strip.decodeFirst, decodeRow) || !outRowOf(strip.decodeEnd, decodeEndRow))
            return false;
        strip.outRows = endRow - strip.outRow;
        strip.skipRows = strip.outRow - decodeRow;
        const int rows = s.rows(strip.decodeFirst, strip.decodeEnd);
        strip.decodeRows = TJSCALED(rows, f);
        if (strip.outRows <= 0 || strip.decodeRows != decodeEndRow - decodeRow
            || factorFor(s.width(), rows, width, strip.decodeRows) != factor)
            return false;
    }
    return true;
}

} // namespace

int StripDecoder::stripsFor(int width, int height)
{
    const long pixels = long(width) * long(height);
    // The cores this process may run on (a container or taskset may allow fewer than the
    // machine has).
    int cores = int(std::thread::hardware_concurrency());
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        cores = CPU_COUNT(&allowed);
    return int(std::max(1L, std::min({ long(maxStrips), long(cores), pixels / kPixelsPerStrip })));
}

bool StripDecoder::decode(const unsigned char* jpeg, size_t size, int width, int height, unsigned char* pixels,
                          int strips)
{
    if (strips < 2 || !pixels || width <= 0 || height <= 0)
        return false;
    try {
        const std::optional<JpegStrips> layout = JpegStrips::parse(jpeg, size);
        if (!layout)
            return false;
        std::vector<Strip> plans;
        if (!plan(*layout, width, height, std::min(strips, layout->intervals()), plans) || plans.size() < 2)
            return false;
        // Each strip writes only its own rows of pixels and its own Strip; join() hands
        // both back to this thread (see docs/threads.md).
        std::vector<std::thread> workers;
        workers.reserve(plans.size() - 1);
        for (size_t k = 1; k < plans.size(); ++k) {
            try {
                workers.emplace_back([&layout, &plan = plans[k], width, pixels] {
                    pthread_setname_np(pthread_self(), "strips");
                    decodeStrip(*layout, plan, width, pixels);
                });
            } catch (const std::exception&) {
                decodeStrip(*layout, plans[k], width, pixels); // no thread to be had: do it here
            }
        }
        decodeStrip(*layout, plans[0], width, pixels);
        for (std::thread& t : workers)
            t.join();
        return std::all_of(plans.begin(), plans.end(), [](const Strip& s) { return s.ok; });
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace lensel
