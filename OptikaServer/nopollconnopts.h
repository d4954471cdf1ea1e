#ifndef NOPOLLCONNOPTS_H
#define NOPOLLCONNOPTS_H

#include "nopollapi.h"
#include "tlssetup.h"

// Options of a TLS listener: protocol, certificate files, client verification.
class noPollConnOpts
{
public:
    int method = NOPOLL_METHOD_TLS_FLEXIBLE;
    TlsFiles files;
    bool peerVerify = false;
};

#endif // NOPOLLCONNOPTS_H
