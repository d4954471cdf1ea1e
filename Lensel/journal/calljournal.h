#ifndef LENSEL_CALLJOURNAL_H
#define LENSEL_CALLJOURNAL_H

#include <string>

namespace lensel {

// Appends one line per C call to the file LENSEL_TRACE names, if it names one. Each
// line goes out in one write on a file opened for appending, so lines from several
// threads or processes never interleave.
class CallJournal
{
public:
    static void record(const std::string& line);
};

} // namespace lensel

#endif // LENSEL_CALLJOURNAL_H
