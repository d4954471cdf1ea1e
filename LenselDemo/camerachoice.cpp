/*
 * Settles which camera streams and at which size, working only on the texts and callbacks handed
 * in. Size texts are parsed and unusable ones dropped, nearestOffered() picks among the rest, and
 * settleCamera() applies it to the stored camera. The start functions then try one candidate after
 * another and return at the first that streams, so a call leaves no more than one successful start
 * behind. No state is kept between calls.
 */
#include "camerachoice.h"

#include <QVector>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

QVector<QSize> sizesOf(const QStringList& offered)
{
    QVector<QSize> sizes;
    for (const QString& text : offered) {
        const QSize size = sizeFromText(text);
        // "0x0" parses as a valid size, so the empty ones need their own test.
        if (size.isValid() && !size.isEmpty())
            sizes.append(size);
    }
    return sizes;
}

int64_t area(const QSize& s)
{
    return int64_t(s.width()) * s.height();
}

// Within a hundredth: 1366x768 is as wide as 1920x1080.
bool sameAspect(const QSize& a, const QSize& b)
{
    // Cross products avoid division: 1366 * 1080 = 1475280 and 1920 * 768 = 1474560 differ by 720,
    // and 72000 is below 1475280, so they match. The 64-bit type leaves room for the factor of
    // 100.
    const int64_t x = int64_t(a.width()) * b.height();
    const int64_t y = int64_t(b.width()) * a.height();
    return std::llabs(x - y) * 100 <= std::max(x, y);
}

bool canStart(const CameraChoice& c, const StartStream& start)
{
    return c.device >= 0 && c.size.isValid() && !c.size.isEmpty() && start(c.device, c.size);
}

// Missing or unreadable text gives 0: as a device that means the first camera, as a width or
// height an empty size, for which nearestOffered() takes the first offered.
int storedNumber(const QString& text)
{
    return text.trimmed().toInt(nullptr, 10);
}

} // namespace

QSize sizeFromText(const QString& text)
{
    const QStringList parts = text.split('x');
    if (parts.size() != 2)
        return QSize();
    bool okWidth = false;
    bool okHeight = false;
    const QSize size(parts.at(0).toInt(&okWidth, 10), parts.at(1).toInt(&okHeight, 10));
    return okWidth && okHeight ? size : QSize();
}

QSize nearestOffered(const QStringList& offered, const QSize& wanted)
{
    const QVector<QSize> sizes = sizesOf(offered);
    if (sizes.isEmpty())
        return QSize(0, 0);
    if (!wanted.isValid() || wanted.isEmpty())
        return sizes.first();
    if (sizes.contains(wanted))
        return wanted;
    const QSize* largest = &sizes.first();
    const QSize* largestAlike = nullptr;
    for (const QSize& s : sizes) {
        // With 3264x2448, 1920x1080 and 1280x720 offered, a wanted 1600x900 gives 1920x1080, the
        // largest alike; 1000x1000 has none alike and gives 3264x2448. Between equal areas the
        // earlier entry stays.
        if (area(s) > area(*largest))
            largest = &s;
        if (sameAspect(s, wanted) && (!largestAlike || area(s) > area(*largestAlike)))
            largestAlike = &s;
    }
    return largestAlike ? *largestAlike : *largest;
}

CameraChoice settleCamera(const std::optional<StoredCamera>& stored, int cameras, const OfferedSizes& offered,
                          const QStringList& identities)
{
    if (cameras <= 0)
        return {};
    CameraChoice choice { 0, QSize() };
    if (stored) {
        const int device = storedNumber(stored->device);
        // An empty identity must not be searched for: it would match the first camera whose own
        // identity is unknown.
        const int byIdentity = stored->identity.isEmpty() ? -1 : int(identities.indexOf(stored->identity));
        // The camera itself, wherever it is listed now; else its number; a camera no
        // longer attached (or a number that names none): the first one.
        if (byIdentity >= 0 && byIdentity < cameras)
            choice.device = byIdentity;
        else if (device >= 0 && device < cameras)
            choice.device = device;
        choice.size = QSize(storedNumber(stored->width), storedNumber(stored->height));
    }
    choice.size = nearestOffered(offered(choice.device), choice.size);
    return choice;
}

std::optional<CameraChoice> startFirstThatStreams(const CameraChoice& settled, const QSize& wanted, int cameras,
                                                  const OfferedSizes& offered, const StartStream& start)
{
    if (canStart(settled, start))
        return settled;
    // Refused, busy, or no picture at that size: the next camera that streams.
    for (int device = 0; device < cameras; ++device) {
        if (device == settled.device)
            continue;
        // Fitted from the wanted size, not from settled.size, which was already bent to what
        // another camera offers.
        const QSize size = nearestOffered(offered(device), wanted);
        if (!size.isEmpty() && start(device, size))
            return CameraChoice { device, size };
    }
    return std::nullopt;
}

bool needsRestart(const std::optional<CameraChoice>& running, const CameraChoice& chosen)
{
    return !running || *running != chosen;
}

// The old choice is tried only if it differs from the chosen one, so a start that has just failed
// is not repeated.
std::optional<CameraChoice> restartStream(const std::optional<CameraChoice>& running, const CameraChoice& chosen,
                                          const StartStream& start)
{
    if (canStart(chosen, start))
        return chosen;
    // Rather the picture the user had than a dark window.
    if (running && *running != chosen && canStart(*running, start))
        return running;
    return std::nullopt;
}
