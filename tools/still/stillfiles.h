#ifndef FOLIUMSTILL_STILLFILES_H
#define FOLIUMSTILL_STILLFILES_H

#include "stillprocessor.h"

#include <string>
#include <vector>

namespace foliumstill {

// What becomes of one picture file.
struct Outcome
{
    bool ok = false;
    std::string error; // why not, naming the file
    std::vector<std::string> pages; // the files written, in order
    double ms = 0; // processing and writing, without reading the picture
};

// The names of a picture's pages in dir: NAME.TYPE, in book mode NAME-1.TYPE,
// NAME-2.TYPE, ... (NAME: the picture's file name without its extension).
std::vector<std::string> pageNames(const std::string& dir, const std::string& picture, const std::string& type,
                                   bool book, size_t count);

// Reads the picture, makes its still's pages and writes them into dir, all of them or
// none; a file already there is not replaced.
Outcome process(const std::string& picture, const lensel::StillOptions& options, const std::string& dir,
                const std::string& type);

// The JSON line of a picture done: {"file", "ms", "pages"}.
std::string jsonLine(const std::string& picture, const Outcome& outcome);

} // namespace foliumstill

#endif // FOLIUMSTILL_STILLFILES_H
