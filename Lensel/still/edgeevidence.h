#ifndef LENSEL_EDGEEVIDENCE_H
#define LENSEL_EDGEEVIDENCE_H

#include "pagequad.h"

#include <opencv2/core.hpp>

namespace lensel {

// How well one side of a candidate outline is borne out by the picture.
struct SideEvidence
{
    float support = 0; // share of the side along which an edge runs with it, 0..1
    // The same with the edge a little off the side (a curved or bent page keeps its
    // sides near the straight line between its corners, not on it), and bending up to
    // 8% of the side's length inwards in the middle.
    float looseSupport = 0;
    float bowedSupport = 0;
    // The tight support counting faint edges too (half the strength): white paper on a
    // white desk.
    float faintSupport = 0;
    float contrast = 0; // colour distance between the strips just inside and just outside
    float insideLight = 0; // mean brightness of the strip just inside, 0..255
    float outsideLight = 0; // and of the strip just outside
    cv::Vec3f insideColour { 0, 0, 0 }, outsideColour { 0, 0, 0 }; // the strips' mean colours, R, G, B
    // Asked with the colours of the page's paper and of what lies around it: the share of
    // the side not hidden (a hand or glare over the edge: the same on both sides of it,
    // neither paper nor desk), and the tight support along the rest.
    float visible = 1;
    float visibleSupport = 0;
    bool onFrame = false; // the side runs along the picture's border: the page goes on beyond it
};

// What lies on either side of a side, a few pixels off it: the paper's own colour (the
// median of what is not print) and the share of print, inside and beyond.
struct Surroundings
{
    cv::Vec3f inside, beyond; // R, G, B
    float printInside = 0, printBeyond = 0;
    bool known = false; // enough of both bands lies within the picture
    // How far apart the two colours are in hue and saturation alone, as grey levels at
    // the brightness of white paper: a shadow or the lamp's fall-off keeps it small.
    float hueDistance() const;
    // The darker side's brightness over the lighter one's, 0..1.
    float brightnessRatio() const;
};

// The colour gradient of a reduced picture, on which candidate outlines are judged
// and their sides pulled onto the page's edges.
class EdgeEvidence
{
public:
    // rgb: the reduced picture, CV_8UC3.
    explicit EdgeEvidence(const cv::Mat& rgb);

    cv::Size size() const { return m_blurred.size(); }
    const cv::Mat& blurred() const { return m_blurred; }
    // The gradient of the strongest channel at each pixel, CV_16S.
    const cv::Mat& dx() const { return m_dx; }
    const cv::Mat& dy() const { return m_dy; }
    // Gradient strength that counts as an edge.
    float edgeStrength() const { return m_strong; }
    // The edge map (Canny on the gradient above), CV_8U.
    const cv::Mat& edges() const { return m_edges; }
    // Share of the outline's inside that is print: thin strokes clearly darker than the
    // paper around them (text, lines), found on the picture before its blur.
    float printInside(const PageQuad& quad) const;
    // Share of print in the band from near to far pixels beyond the side a->b (inside
    // lying to its right on screen), over the part of it within the picture; -1 when none
    // of it is.
    float printBeyond(cv::Point2f a, cv::Point2f b, float near, float far) const;

    // The paper on both sides of a->b (inside to its right), in bands from near to far
    // pixels off it, along the middle 80% of the side.
    Surroundings surroundings(cv::Point2f a, cv::Point2f b, float near, float far) const;
    // Whether the same paper goes on beyond a->b, printed on both sides: a fold, the
    // gutter with the next page beyond it, a shadow across a page. A shadow or a fold
    // darkens the paper but keeps its hue; a page's edge against a desk does not.
    bool paperGoesOn(cv::Point2f a, cv::Point2f b) const;

    // The side from a to b of an outline whose inside lies to the right of a->b
    // on screen (clockwise corners). The loose and the bowed support are only looked
    // for when asked, and the visible part only when the paper's and the desk's colours
    // are given.
    SideEvidence side(cv::Point2f a, cv::Point2f b, bool loose = true, const cv::Vec3f* paper = nullptr,
                      const cv::Vec3f* around = nullptr) const;
    // Whether the side a->b runs along the picture's border.
    bool onFrame(cv::Point2f a, cv::Point2f b) const;
    // The straight edge that runs within reach of the side a->b, in the direction of
    // the side; false when too little of the side has one.
    bool snap(cv::Point2f a, cv::Point2f b, float reach, Line2f& line) const;

private:
    // Gradient component along the unit normal at the nearest pixel, and the gradient's
    // squared strength; 0 outside.
    // Inline: it runs for every point tried along every side.
    float across(cv::Point2f p, cv::Point2f normal, float& squared) const
    {
        const int x = int(p.x + 0.5f);
        const int y = int(p.y + 0.5f);
        if (p.x < 0.5f || p.y < 0.5f || x >= m_dx.cols - 1 || y >= m_dx.rows - 1) {
            squared = 0;
            return 0;
        }
        const float gx = m_dx.ptr<short>(y)[x];
        const float gy = m_dy.ptr<short>(y)[x];
        squared = gx * gx + gy * gy;
        return gx * normal.x + gy * normal.y;
    }

    cv::Mat m_blurred; // CV_8UC3
    cv::Mat m_dx, m_dy;
    cv::Mat m_edges;
    cv::Mat m_print; // CV_8U, 1 on print
    float m_strong = 0;
};

} // namespace lensel

#endif // LENSEL_EDGEEVIDENCE_H
