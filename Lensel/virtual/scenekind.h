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
};

} // namespace lensel

#endif // LENSEL_SCENEKIND_H
