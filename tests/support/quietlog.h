#ifndef QUIETLOG_H
#define QUIETLOG_H

// The window's style sheets write colours as rgb(r,g,b,a), which Qt reads correctly but
// warns about at every polish; those warnings, and the offscreen platform's notes, would
// bury the test's own output. Everything else goes on to the test's logger.
void quietStyleSheetWarnings();

#endif // QUIETLOG_H
