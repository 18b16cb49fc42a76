#pragma once
// A certificate authority made at start for one run of the double, and the server certificate
// for 127.0.0.1 (and localhost) that it signs. Nothing is kept: every start makes new keys, and
// a client trusts this run's listener through the CA file the double writes.
#include <openssl/types.h>

#include <string>

namespace orvane::testserver::market {

class ThrowAwayCa {
public:
    ThrowAwayCa() = default;
    ~ThrowAwayCa();
    ThrowAwayCa(const ThrowAwayCa&) = delete;
    ThrowAwayCa& operator=(const ThrowAwayCa&) = delete;

    bool make(std::string& error);
    // The CA certificate as PEM text.
    std::string caPem() const;
    // Writes the CA certificate (PEM) to `path`.
    bool writeCa(const std::string& path, std::string& error) const;

    X509* serverCertificate() const { return serverCert_; }
    EVP_PKEY* serverKey() const { return serverKey_; }

private:
    EVP_PKEY* caKey_ = nullptr;
    X509* caCert_ = nullptr;
    EVP_PKEY* serverKey_ = nullptr;
    X509* serverCert_ = nullptr;
};

}  // namespace orvane::testserver::market
