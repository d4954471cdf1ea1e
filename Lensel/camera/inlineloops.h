#ifndef LENSEL_INLINELOOPS_H
#define LENSEL_INLINELOOPS_H

namespace lensel {

// While one lives, OpenCV's parallel loops started on this thread run on it alone
// (CvWorkers' backend asks): the live outline's work, on a picture of 320 pixels and
// one reduction per third frame, gains nothing from the worker pool (docs/threads.md),
// whose threads would each wake and spin for it, frame after frame.
class InlineLoops
{
public:
    InlineLoops() { ++t_depth; }
    ~InlineLoops() { --t_depth; }
    InlineLoops(const InlineLoops&) = delete;
    InlineLoops& operator=(const InlineLoops&) = delete;

    static bool here() { return t_depth > 0; }

private:
    static inline thread_local int t_depth = 0;
};

} // namespace lensel

#endif // LENSEL_INLINELOOPS_H
