#ifndef QUIETLOG_H
#define QUIETLOG_H

#include <QStringList>

#include <functional>

// The offscreen platform's notes (it cannot pass size hints on) would bury the test's
// own output; everything else, style sheet warnings included, goes on to the test's
// logger.
void quietPlatformNotes();

// The style sheet parser's warnings (QCssParser) logged while `work` runs.
QStringList styleSheetWarningsDuring(const std::function<void()>& work);

#endif // QUIETLOG_H
