#include "nopolltls.h"

#include "nopollapi.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <unistd.h>

namespace ssl = boost::asio::ssl;

namespace nopoll {

namespace {

// TLS 1.2 suites with forward secrecy and authenticated encryption only (TLS 1.3 has
// no others); the order is the client's choice.
const char* const kTls12Ciphers = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                  "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                  "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

} // namespace

std::shared_ptr<ssl::context> makeServerContext(int method)
{
    auto tls = std::make_shared<ssl::context>(ssl::context::tls_server);
    tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3
                     | ssl::context::single_dh_use);
    SSL_CTX* native = tls->native_handle();
    switch (method) {
    case NOPOLL_METHOD_TLSV1_1:
        // Pinned to a version without such suites: left as the system's OpenSSL has it.
        SSL_CTX_set_min_proto_version(native, TLS1_1_VERSION);
        SSL_CTX_set_max_proto_version(native, TLS1_1_VERSION);
        return tls;
    case NOPOLL_METHOD_TLSV1_2:
        SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(native, TLS1_2_VERSION);
        break;
    default: // whatever versions the system's OpenSSL allows
        break;
    }
    SSL_CTX_set_cipher_list(native, kTls12Ciphers);
    SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION);
    return tls;
}

namespace {

bool addChainFile(SSL_CTX* native, const std::string& path)
{
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (!bio)
        return false;
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (SSL_CTX_add0_chain_cert(native, cert) != 1) {
            X509_free(cert);
            break;
        }
        ++added;
    }
    BIO_free(bio);
    ERR_clear_error(); // the end of the file reads as an error
    return added > 0;
}

} // namespace

bool loadCertificate(ssl::context& tls, const TlsFiles& files)
{
    if (files.certificate.empty() || files.privateKey.empty())
        return false;
    boost::system::error_code ec;
    tls.use_certificate_chain_file(files.certificate, ec);
    if (ec)
        return false;
    tls.use_private_key_file(files.privateKey, ssl::context::pem, ec);
    if (ec)
        return false;
    if (SSL_CTX_check_private_key(tls.native_handle()) != 1)
        return false;
    if (!files.chain.empty() && !addChainFile(tls.native_handle(), files.chain))
        return false;
    return true;
}

bool loadPeerVerification(ssl::context& tls, const TlsFiles& files, bool peerVerify)
{
    boost::system::error_code ec;
    if (!files.ca.empty()) {
        tls.load_verify_file(files.ca, ec);
        if (ec)
            return false;
        // Tell clients which CA we accept, so that they pick the right certificate.
        if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(files.ca.c_str()))
            SSL_CTX_set_client_CA_list(tls.native_handle(), names);
    }
    if (peerVerify)
        tls.set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert, ec);
    return !ec;
}

bool readable(const std::string& path)
{
    return !path.empty() && access(path.c_str(), R_OK) == 0;
}

} // namespace nopoll
