#ifndef FOLIUM_BILEVEL_H
#define FOLIUM_BILEVEL_H

#include "pagebitmap.h"

namespace imaging {

// A photographed or scanned page made grey paper-white, or black and white, with
// Leptonica: the paper's own light (estimated in tiles across the page) lifted to even
// white, then, for black and white, local thresholds after Sauvola that follow the
// ink's contrast: a firm one for print, so that strokes stay whole and small letters
// open, and a lenient one for light marks away from the print, so that light pencil
// stays (and anything much darker than the paper is ink, so that solid areas stay
// whole); specks go, since they cost code and carry nothing.
class Bilevel
{
public:
    // The page with the paper's light evened out (the paper at 200, the ink as it was
    // against it): what the threshold works on, and what text recognition reads best
    // (better than the page made pure white, whose clipped edges thin the strokes).
    static GreyImage evenLight(const GreyImage& grey);
    // The page with even, pure white paper; the ink keeps its grey, the darkest black.
    static GreyImage evenPaper(const GreyImage& grey);
    // Paper-evened levels (the paper at 200): from paperWhite up all is paper, from
    // blackInk down all is ink.
    static constexpr int paperWhite = 192;
    static constexpr int blackInk = 24;
    // Black and white at the picture's own size; dpi sets the neighbourhood the threshold
    // looks at (about 1.4 mm each way).
    static Bitmap threshold(const GreyImage& grey, double dpi);
    // Sauvola's factors: for print (strokes whole, not fattened), and for light marks
    // away from it (pencil); the lower, the fainter a mark that counts as ink. The
    // firm one is for pages of 250 dpi and more, whose strokes are several pixels wide
    // and would thicken; at 150 dpi and less strokes are a pixel or two and print takes
    // the lenient one too (the firm one would break them); between, in proportion.
    static float textFactor(double dpi);
    static constexpr float firmFactor = 0.2f;
    static constexpr float lightFactor = 0.12f;
    // Ink whatever its surroundings (paper-evened levels, the paper at 200).
    static constexpr int darkInk = 100;
    // The share of the page that is ink, leaving out its outer margin (the shadow or desk
    // a crop may leave) and specks smaller than a third of a millimetre.
    static double inkShare(const Bitmap& page, double dpi);
    // Blank: less ink than one short word (about a ten-thousandth of an A4 page).
    static bool looksBlank(const Bitmap& page, double dpi);
    static constexpr double blankInk = 1.0 / 20000;
};

} // namespace imaging

#endif // FOLIUM_BILEVEL_H
