#ifndef NOPOLLTLS_H
#define NOPOLLTLS_H

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>

namespace nopoll {

// Certificate files of a TLS listener; empty names are left out.
struct TlsFiles
{
    std::string certificate;
    std::string privateKey;
    std::string chain;
    std::string ca;
};

// Server-side TLS contexts. OpenSSL's own security level is never lowered: a
// protocol version that the system's OpenSSL refuses stays refused.

// method: one of the NOPOLL_METHOD_* constants.
std::shared_ptr<boost::asio::ssl::context> makeServerContext(int method);
// Certificate chain, private key and the extra chain file; false when one cannot be
// read or the key does not belong to the certificate.
bool loadCertificate(boost::asio::ssl::context& tls, const TlsFiles& files);
// Trusts files.ca for client certificates; with peerVerify a client must present one
// that chains to it.
bool loadPeerVerification(boost::asio::ssl::context& tls, const TlsFiles& files, bool peerVerify);
bool readable(const std::string& path);

} // namespace nopoll

#endif // NOPOLLTLS_H
