#ifndef LENSEL_SCENEKIND_H
#define LENSEL_SCENEKIND_H

namespace lensel {

// What a virtual camera films: the desk it stands over and what lies on it. Each is a
// case that page detection must get right.
enum class SceneKind
{
    Desk, // a page on a dark wooden desk
    LightDesk, // a page on a light desk pad, little darker than the paper
    Hand, // a page on the dark desk with a hand on it, reaching in from the bottom edge
    FilledFrame, // a page larger than the view, unevenly lit: no desk shows
    EmptyDesk, // the dark desk and nothing on it
    OpenBook, // an open book on the dark desk: two curved pages, a shaded gutter, page-stack sides
    HeldCard, // an ID card held by a hand over the dark desk, the thumb across its edge
    Glare, // a glossy page on a dark desk under a lamp: a glaring white spot across its edge
    WhiteDesk, // white paper on a white desk, only a few grey levels apart
    Receipt, // a long receipt on the dark desk, running past the top and the bottom of the view
    Keyboard, // a keyboard on the dark desk, and no page
};

} // namespace lensel

#endif // LENSEL_SCENEKIND_H
