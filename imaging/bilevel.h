#ifndef FOLIUM_BILEVEL_H
#define FOLIUM_BILEVEL_H

#include "pagebitmap.h"

namespace imaging {

// A photographed or scanned page made grey paper-white, or black and white, with
// Leptonica: the paper's own light (estimated in tiles across the page) lifted to even
// white, then, for black and white, a local threshold after Sauvola that follows the
// ink's contrast, so that thin strokes and light pencil stay (and anything much darker
// than the paper is ink, so that solid areas stay whole).
class Bilevel
{
public:
    // The page with even white paper; the ink keeps its grey.
    static GreyImage evenPaper(const GreyImage& grey);
    // Black and white at the picture's own size; dpi sets the neighbourhood the threshold
    // looks at (about 1.4 mm each way).
    static Bitmap threshold(const GreyImage& grey, double dpi);
    // The share of the page that is ink, leaving out its outer margin (the shadow or desk
    // a crop may leave) and specks smaller than a third of a millimetre.
    static double inkShare(const Bitmap& page, double dpi);
    // Blank: less ink than one short word (about a ten-thousandth of an A4 page).
    static bool looksBlank(const Bitmap& page, double dpi);
    static constexpr double blankInk = 1.0 / 20000;
};

} // namespace imaging

#endif // FOLIUM_BILEVEL_H
