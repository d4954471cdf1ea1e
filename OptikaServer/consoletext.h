#ifndef CONSOLETEXT_H
#define CONSOLETEXT_H

#include <string>

// Text from a peer (a message, a header) made fit for the console: control characters
// (C0, DEL, C1) and bytes that are not UTF-8 become \xNN, so that no escape sequence
// reaches the terminal; a backslash stays as it is. Null prints as "(null)".
std::string consoleText(const char* text);

#endif // CONSOLETEXT_H
