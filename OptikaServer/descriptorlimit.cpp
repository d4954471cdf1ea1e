/*
 * Lifts the soft limit to the hard one; a refusal is printed and the program goes on with the
 * limit it had.
 */
#include "descriptorlimit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void raiseDescriptorLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        std::fprintf(stderr, "OptikaServer: cannot raise the descriptor limit: %s\n", std::strerror(errno));
}
