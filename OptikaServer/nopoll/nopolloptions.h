#ifndef NOPOLLOPTIONS_H
#define NOPOLLOPTIONS_H

#include "nopollapi.h"
#include "nopolltls.h"

namespace nopoll {

// Options of a TLS listener: protocol, certificate files, client verification.
class ConnectionOptions
{
public:
    int method = NOPOLL_METHOD_TLS_FLEXIBLE;
    TlsFiles files;
    bool peerVerify = false;
};

} // namespace nopoll

#endif // NOPOLLOPTIONS_H
