#ifndef PAGEDETECT_DETECTIONLINE_H
#define PAGEDETECT_DETECTIONLINE_H

#include "pagedetector.h"

#include <optional>
#include <string>

namespace pagedetect {

// One picture's answer as a JSON line (no newline): {"file": ..., "found": true,
// "quad": [[x,y],...], "confidence": C, "ms": T}, without the quad when no page was found.
// With book also "kind" ("spread", "single" or "none") and, for a spread, "gutter":
// [[x,y],[x,y]] (its top and bottom end).
std::string detectionLine(const std::string& file, const std::optional<lensel::PageFinding>& page, double ms,
                          bool book = false);

} // namespace pagedetect

#endif // PAGEDETECT_DETECTIONLINE_H
