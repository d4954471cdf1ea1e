#ifndef DESCRIPTORLIMIT_H
#define DESCRIPTORLIMIT_H

// Raises the process's soft limit of open descriptors to its hard limit, so that a
// flood of connections meets the bridge's own connection limits first.
void raiseDescriptorLimit();

#endif // DESCRIPTORLIMIT_H
