#ifndef LENSEL_CALLBOUNDARY_H
#define LENSEL_CALLBOUNDARY_H

// What every exported C call does around its work (lensel.cpp, lenselextra.cpp): no
// exception leaves the library, the call's cause starts empty, and the call leaves one
// line in the journal, with the cause (`why`) when it failed.

#include "camera/cause.h"
#include "journal/calljournal.h"
#include "journal/jsonline.h"
#include "lensel.h"

#include <cerrno>
#include <exception>
#include <new>

// The one mark of export: the library is built with hidden symbols, and the maker's
// header stays as it is.
#define LENSEL_EXPORT __attribute__((visibility("default")))

namespace lensel {

// An exception (a failed allocation, an OpenCV error) ends the call with the I/O error;
// its text is the call's cause.
template<typename F> int64_t guarded(F&& f)
{
    Cause::clear();
    try {
        return f();
    } catch (const std::bad_alloc&) {
        Cause::set(ENOMEM, "out of memory");
        return CAM_ERR_IO;
    } catch (const std::exception& e) {
        Cause::set(0, e.what());
        return CAM_ERR_IO;
    } catch (...) {
        Cause::set(0, "an unknown exception");
        return CAM_ERR_IO;
    }
}

inline int64_t journalled(JsonLine line, int64_t status)
{
    const FailureCause& cause = Cause::current();
    if (status != CAM_OK && !cause.empty())
        line.why(cause.code, cause.text);
    CallJournal::record(line.finish(status));
    return status;
}

} // namespace lensel

#endif // LENSEL_CALLBOUNDARY_H
