#ifndef BOOKMODE_H
#define BOOKMODE_H

#include "ccfgcontrol.h"
#include "datatype.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// Book mode: an open book is captured as its left page then its right page, two
// captures of one still. The switch is kept in the settings file as bBookMode (a file
// without it reads as off). The SDK's calls for it are beside its C interface and looked
// up at run time, so that a library without them still serves: its one file per capture
// is then all a book capture gives.
namespace BookMode {

bool stored(CCfgControl& cfg);
// Writes the switch into the settings file at once (a missing file is made with it).
void store(bool on);

// Tells the SDK's live picture (an open book's gutter shown); nothing without the call.
void showInPreview(bool on);

// One still in book mode (nCropType 2, fingers taken out): the left page to leftPath,
// the right page, when there is one, to rightPath. What was written goes into
// `written`, in order; the status is the SDK's.
int64_t capture(const QString& leftPath, const QString& rightPath, IMAGEPARAM param, QStringList& written);

} // namespace BookMode

#endif // BOOKMODE_H
