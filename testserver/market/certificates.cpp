#include "testserver/market/certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace orvane::testserver::market {
namespace {

// Adds one X.509 v3 extension given in OpenSSL's configuration syntax. The context names both
// issuer and subject so that values such as "hash" and "keyid:always" can be worked out from their
// keys. The extension is freed after adding because X509_add_ext stores its own copy. Returns
// false when the value cannot be parsed or added.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key` with a random serial, valid from an hour ago for 30 days; self-signed
// (a CA) when `issuer` is null, else a server certificate for `altNames`.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                      const char* altNames) {
    X509* x = X509_new();
    if (x == nullptr) return nullptr;
    unsigned char serial[8];
    // On failure every path frees the half-built certificate and returns null, so the caller owns
    // only a finished certificate.
    if (RAND_bytes(serial, sizeof serial) != 1) {
        X509_free(x);
        return nullptr;
    }
    // Clearing the top bit keeps the 64-bit serial a positive DER integer.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x)) != nullptr;
    BN_free(number);
    // Version value 2 is X.509 v3, which extensions require. notBefore lies an hour back so a
    // client whose clock runs slightly behind still accepts the certificate.
    bool ok = serialSet && X509_set_version(x, 2) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(x), 30L * 86400) != nullptr && X509_set_pubkey(x, key) == 1;
    X509_NAME* name = X509_get_subject_name(x);
    ok = ok && X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                          reinterpret_cast<const unsigned char*>("orvane-testserver"), -1, -1,
                                          0) == 1;
    ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                          reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1;
    // A self-signed certificate names itself as issuer. Otherwise the CA's subject becomes the
    // issuer, and signer points at the CA so key identifiers are taken from it.
    ok = ok && X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1;
    X509* signer = issuer != nullptr ? issuer : x;
    // The subject key identifier goes in first: for the self-signed CA, the issuer is this same
    // certificate, and the authority key identifier reads it from there.
    ok = ok && addExtension(x, signer, NID_subject_key_identifier, "hash") &&
         addExtension(x, signer, NID_authority_key_identifier, "keyid:always");
    if (altNames == nullptr) {
        ok = ok && addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
             addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(x, signer, NID_key_usage, "critical,digitalSignature") &&
             addExtension(x, signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(x, signer, NID_subject_alt_name, altNames);
    }
    // Signs with the CA key for a server certificate, or with the certificate's own key when
    // self-signed. Any earlier failure short-circuits here, and the certificate is dropped.
    ok = ok && X509_sign(x, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0;
    if (!ok) {
        X509_free(x);
        return nullptr;
    }
    return x;
}

}  // namespace

ThrowAwayCa::~ThrowAwayCa() {
    X509_free(serverCert_);
    EVP_PKEY_free(serverKey_);
    X509_free(caCert_);
    EVP_PKEY_free(caKey_);
}

// The keys are stored before they are checked, so a key made before a failure is still freed by
// the destructor. A CA failure leaves serverCert_ null, and both certificate failures report the
// same error.
bool ThrowAwayCa::make(std::string& error) {
    caKey_ = EVP_EC_gen("P-256");
    serverKey_ = EVP_EC_gen("P-256");
    if (caKey_ == nullptr || serverKey_ == nullptr) {
        error = "no key pair";
        return false;
    }
    caCert_ = makeCertificate(caKey_, "orvane-testserver throw-away CA", nullptr, nullptr, nullptr);
    if (caCert_ != nullptr)
        serverCert_ = makeCertificate(serverKey_, "127.0.0.1", caCert_, caKey_, "IP:127.0.0.1,DNS:localhost");
    if (serverCert_ == nullptr) {
        error = "cannot make the certificates";
        return false;
    }
    return true;
}

// The BIO's data pointer belongs to the BIO, so the text is copied into the string before the BIO
// is freed. An empty result means no certificate or a write failure.
std::string ThrowAwayCa::caPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr || caCert_ == nullptr || PEM_write_bio_X509(bio, caCert_) != 1) {
        BIO_free(bio);
        return {};
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

bool ThrowAwayCa::writeCa(const std::string& path, std::string& error) const {
    const std::string pem = caPem();
    // Written beside and renamed into place: a reader never sees half a certificate.
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    // An empty PEM, which is what caPem returns on failure, is reported as a write error, just as
    // a failed fopen is.
    if (pem.empty() || file == nullptr) {
        if (file != nullptr) std::fclose(file);
        error = "cannot write " + path;
        return false;
    }
    const bool written = std::fwrite(pem.data(), 1, pem.size(), file) == pem.size();
    // fclose is checked as well because buffered bytes may only fail to reach the disk when the
    // file is closed. On any failure the temporary file is removed and the target path is left as
    // it was.
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace orvane::testserver::market
