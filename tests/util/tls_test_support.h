#pragma once
// Certificates made at test time: a CA and server certificates it signs, all in memory, the CA
// also written to a PEM file that the client can be told to trust.
#include <cstdio>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <string>
#include <unistd.h>

namespace orvane::testing {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* x) const { X509_free(x); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

inline bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key`; self-signed when issuer is null. `altNames` like
// "DNS:localhost,IP:127.0.0.1" makes a server certificate.
inline CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                               const char* altNames, long serial) {
    CertPtr cert(X509_new());
    X509* x = cert.get();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer != nullptr ? issuer : x;
    addExtension(x, signer, NID_subject_key_identifier, "hash");
    addExtension(x, signer, NID_authority_key_identifier, "keyid:always");
    if (altNames == nullptr) {
        addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(x, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(x, signer, NID_ext_key_usage, "serverAuth");
        addExtension(x, signer, NID_subject_alt_name, altNames);
    }
    X509_sign(x, issuerKey != nullptr ? issuerKey : key, EVP_sha256());
    return cert;
}

// A CA made for one test run, with its PEM file in the temporary directory.
class TestCa {
public:
    TestCa() {
        key_.reset(EVP_EC_gen("P-256"));
        cert_ = makeCertificate(key_.get(), "Orvane Test CA", nullptr, nullptr, nullptr, 1);
        char name[] = "/tmp/orvane-test-ca-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) {
            FILE* f = fdopen(fd, "w");
            PEM_write_X509(f, cert_.get());
            fclose(f);
            path_ = name;
        }
    }
    ~TestCa() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::string& pemPath() const { return path_; }
    X509* cert() const { return cert_.get(); }
    EVP_PKEY* key() const { return key_.get(); }

    // A server context presenting a certificate for `altNames`, signed by this CA (or
    // self-signed when `selfSigned`).
    SSL_CTX* serverContext(const char* altNames, bool selfSigned = false) const {
        KeyPtr serverKey(EVP_EC_gen("P-256"));
        CertPtr serverCert = selfSigned
                                 ? makeCertificate(serverKey.get(), "server", nullptr, nullptr, altNames, 7)
                                 : makeCertificate(serverKey.get(), "server", cert_.get(), key_.get(), altNames,
                                                   nextSerial_++);
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx, serverCert.get());
        SSL_CTX_use_PrivateKey(ctx, serverKey.get());
        return ctx;
    }

private:
    KeyPtr key_;
    CertPtr cert_;
    std::string path_;
    mutable long nextSerial_ = 100;
};

}  // namespace orvane::testing
