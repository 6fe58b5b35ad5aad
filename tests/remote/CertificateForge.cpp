/*
 * Builds X.509 certificates and revocation lists field by field with libcrypto and signs them with
 * an authority key read from disk. Both builders load ca.key and ca.pem, fill in a fresh object,
 * sign it and then write it as PEM. Serials travel as hex text, so what serialOf reads from a
 * certificate can be given to writeRevocationList to revoke it. Files that cannot be opened or
 * parsed, and signatures that fail, end in std::runtime_error.
 */
#include "CertificateForge.h"

#include <memory>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/stat.h>

namespace nakazy::test {

namespace {

// The free function is a template argument, so the deleter has no state and each handle frees its
// object with the one libcrypto call that fits its type.
template <typename T, void (*Free)(T*)> struct Freer
{
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Crl = std::unique_ptr<X509_CRL, Freer<X509_CRL, X509_CRL_free>>;
using File = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

// The returned BIO owns the file: destroying it flushes and closes, which is what completes a file
// that was written through it.
File open(const std::string& path, const char* mode)
{
    File file(BIO_new_file(path.c_str(), mode));
    if (!file)
        throw std::runtime_error("cannot open " + path);
    return file;
}

// No passphrase callback is given, so ca.key is expected unencrypted; for an encrypted one
// libcrypto would ask at the terminal.
Key authorityKey(const std::string& caFolder)
{
    const File file = open(caFolder + "/ca.key", "r");
    Key key(PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr));
    if (!key)
        throw std::runtime_error("no key in " + caFolder + "/ca.key");
    return key;
}

Certificate certificateIn(const std::string& path)
{
    const File file = open(path, "r");
    Certificate certificate(PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr));
    if (!certificate)
        throw std::runtime_error("no certificate in " + path);
    return certificate;
}

// The value is in OpenSSL's configuration syntax, where a leading "critical," sets the critical
// flag. X509_add_ext stores a copy, so the extension made here is freed; -1 appends it after those
// already present.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension)
        throw std::runtime_error("bad extension " + value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// BN_hex2bn allocates the number because it gets a null pointer. The caller owns the returned
// integer and must free it.
ASN1_INTEGER* serialFromHex(const std::string& hex)
{
    BIGNUM* number = nullptr;
    BN_hex2bn(&number, hex.c_str());
    ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(number, nullptr);
    BN_free(number);
    return serial;
}

} // namespace

remote::TlsFiles forgeCertificate(const std::string& caFolder, const std::string& folder,
                                  const std::string& name, const ForgedCertificate& forged)
{
    const Key caKey = authorityKey(caFolder);
    const Certificate ca = certificateIn(caFolder + "/ca.pem");
    const Key key(EVP_EC_gen("P-256"));
    const Certificate certificate(X509_new());
    X509* x = certificate.get();
    // Versions count from zero: 2 stands for v3, the version that may carry extensions.
    X509_set_version(x, 2);
    unsigned char random[16];
    RAND_bytes(random, sizeof random);
    // Clearing the top bit keeps the serial within 16 bytes of DER. A first byte of 0x9c would
    // otherwise need a zero byte before it to stay positive; here it becomes 0x1c.
    random[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(random, sizeof random, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x));
    BN_free(number);
    // Validity starts an hour ago, so a negative secondsValid gives a certificate that has already
    // expired: -60 makes one that was valid for 59 minutes and ended a minute ago.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), forged.secondsValid);
    X509_NAME* subject = X509_get_subject_name(x);
    // The length is passed explicitly, so a NUL inside a value is kept instead of ending it.
    for (const auto& [attribute, value] : forged.subject)
        X509_NAME_add_entry_by_txt(subject, attribute.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), -1, 0);
    X509_set_issuer_name(x, X509_get_subject_name(ca.get()));
    X509_set_pubkey(x, key.get());
    addExtension(x, ca.get(), NID_basic_constraints,
                 forged.authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(x, ca.get(), NID_key_usage,
                 forged.authority ? "critical,digitalSignature,keyCertSign"
                                  : "critical,digitalSignature");
    if (!forged.extendedKeyUsage.empty())
        addExtension(x, ca.get(), NID_ext_key_usage, forged.extendedKeyUsage);
    if (!forged.subjectAltName.empty())
        addExtension(x, ca.get(), NID_subject_alt_name, forged.subjectAltName);
    // The signature covers every field set above, so anything new must be set before this call.
    if (X509_sign(x, caKey.get(), EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign " + name);

    const remote::TlsFiles files{caFolder + "/ca.pem", folder + "/" + name + ".pem",
                                 folder + "/" + name + ".key"};
    // Each temporary BIO dies at the end of its statement, so both files are complete on return.
    // The null cipher leaves the key unencrypted.
    PEM_write_bio_X509(open(files.certificate, "w").get(), x);
    PEM_write_bio_PrivateKey(open(files.key, "w").get(), key.get(), nullptr, nullptr, 0, nullptr,
                             nullptr);
    chmod(files.key.c_str(), 0600);
    return files;
}

void writeRevocationList(const std::string& caFolder, const std::string& file,
                         const std::vector<std::string>& serials, std::time_t lastUpdate,
                         std::time_t nextUpdate, long crlNumber)
{
    const Key caKey = authorityKey(caFolder);
    const Certificate ca = certificateIn(caFolder + "/ca.pem");
    const Crl crl(X509_CRL_new());
    // Zero-based again: 1 stands for v2, which the CRL number extension needs.
    X509_CRL_set_version(crl.get(), 1);
    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(ca.get()));
    // The set1 calls below copy these times, so `last` can also serve as the revocation date of
    // each entry and both are freed after the loop.
    ASN1_TIME* last = ASN1_TIME_set(nullptr, lastUpdate);
    ASN1_TIME* next = ASN1_TIME_set(nullptr, nextUpdate);
    X509_CRL_set1_lastUpdate(crl.get(), last);
    X509_CRL_set1_nextUpdate(crl.get(), next);
    for (const std::string& serial : serials) {
        X509_REVOKED* entry = X509_REVOKED_new();
        ASN1_INTEGER* number = serialFromHex(serial);
        X509_REVOKED_set_serialNumber(entry, number);
        X509_REVOKED_set_revocationDate(entry, last);
        ASN1_INTEGER_free(number);
        // The list takes ownership of the entry here, so it must not be freed; the serial was
        // copied into the entry and is freed above.
        X509_CRL_add0_revoked(crl.get(), entry);
    }
    ASN1_TIME_free(last);
    ASN1_TIME_free(next);
    if (crlNumber != 0) {
        ASN1_INTEGER* numbered = ASN1_INTEGER_new();
        ASN1_INTEGER_set(numbered, crlNumber);
        X509_CRL_add1_ext_i2d(crl.get(), NID_crl_number, numbered, 0, 0);
        ASN1_INTEGER_free(numbered);
    }
    // Sorting by serial comes before signing because the order of the entries is part of the
    // signed bytes.
    X509_CRL_sort(crl.get());
    if (X509_CRL_sign(crl.get(), caKey.get(), EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign the revocation list");
    PEM_write_bio_X509_CRL(open(file, "w").get(), crl.get());
}

// BN_bn2hex writes upper-case digits in whole bytes, so a serial of 10 reads "0A". Its buffer
// belongs to libcrypto's allocator and is released with OPENSSL_free once copied.
std::string serialOf(const std::string& pemFile)
{
    const Certificate certificate = certificateIn(pemFile);
    BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate.get()), nullptr);
    char* hex = BN_bn2hex(number);
    std::string serial = hex;
    OPENSSL_free(hex);
    BN_free(number);
    return serial;
}

} // namespace nakazy::test
