#include "ClientTls.h"

#include "TlsTexts.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <optional>
#include <vector>

namespace nakazy::remote {

namespace {

// An answer of a listing is up to 2 MiB: read in pieces this large, not of a TLS record each.
constexpr std::size_t kReadBufferSize = 256 * 1024;

struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Certificate = std::unique_ptr<X509, X509Free>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

std::unique_ptr<BIO, BioFree> memoryOf(const QByteArray& pem)
{
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(pem.constData(), int(pem.size())));
}

// Every certificate of a PEM text, in its order.
std::vector<Certificate> certificatesIn(const QByteArray& pem)
{
    std::vector<Certificate> certificates;
    const auto bio = memoryOf(pem);
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        certificates.emplace_back(certificate);
    ERR_clear_error(); // the end of the text reads as an error
    return certificates;
}

// The key of either kind the certificate scripts make; never asks for a passphrase.
Key privateKeyIn(const QByteArray& pem)
{
    const auto bio = memoryOf(pem);
    const auto noPassphrase = [](char*, int, int, void*) { return 0; };
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
    ERR_clear_error();
    if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC &&
        EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        key.reset();
    return key;
}

} // namespace

struct ClientTls::Context
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    QString setupError; // why the certificate and key could not be used together
    ~Context() { SSL_CTX_free(context); }
};

ClientTls::ClientTls() = default;
ClientTls::ClientTls(ClientTls&&) noexcept = default;
ClientTls& ClientTls::operator=(ClientTls&&) noexcept = default;
ClientTls::~ClientTls() = default;

ClientTls::ClientTls(const TlsFiles& files)
{
    if (const std::string mode = exposedKeyMode(files.key); !mode.empty()) {
        problem = {TlsProblem::Kind::KeyExposed, files.key, mode};
        return;
    }
    const auto caPem = readTlsFile(files.ca, problem);
    const auto certificatePem = caPem ? readTlsFile(files.certificate, problem) : std::nullopt;
    const auto keyPem = certificatePem ? readTlsFile(files.key, problem) : std::nullopt;
    if (!keyPem)
        return;
    const std::vector<Certificate> authorities = certificatesIn(*caPem);
    const std::vector<Certificate> chain = certificatesIn(*certificatePem);
    const Key key = privateKeyIn(*keyPem);
    if (authorities.empty()) {
        problem = {TlsProblem::Kind::NotPem, files.ca, kNoCertificate};
        return;
    }
    if (chain.empty()) {
        problem = {TlsProblem::Kind::NotPem, files.certificate, kNoCertificate};
        return;
    }
    if (!key) {
        problem = {TlsProblem::Kind::NotPem, files.key, kNoPrivateKey};
        return;
    }

    context_ = std::make_unique<Context>();
    SSL_CTX* const context = context_->context;
    SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
    // The office's authority is the only one trusted: the system's are never loaded.
    X509_STORE* const store = SSL_CTX_get_cert_store(context);
    for (const Certificate& authority : authorities)
        X509_STORE_add_cert(store, authority.get());
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set1_groups_list(context, kKeyExchangeGroups);
    // Whatever has come is taken in one read, several records at once.
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_default_read_buffer_len(context, kReadBufferSize);
    if (SSL_CTX_use_certificate(context, chain.front().get()) != 1 ||
        SSL_CTX_use_PrivateKey(context, key.get()) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        context_->setupError =
            detail::qtText("QSslSocket", "Private key does not certify public key, %1")
                .arg(detail::openSslErrors());
        return;
    }
    for (std::size_t k = 1; k < chain.size(); ++k)
        SSL_CTX_add1_chain_cert(context, chain[k].get());
}

SSL_CTX* ClientTls::context() const
{
    return context_ ? context_->context : nullptr;
}

const QString& ClientTls::setupError() const
{
    static const QString none;
    return context_ ? context_->setupError : none;
}

} // namespace nakazy::remote
