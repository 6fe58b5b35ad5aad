// The office's own files checked at a server's start: the pair's certificates and key, and the
// server's certificate against its key and the authority.
#include "CertificateFiles.h"

#include "Admission.h"

#include <cerrno>
#include <cstring>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

namespace nakazy::remote {

namespace detail {

// Zero also stands for a time that cannot be parsed, so a caller must take 0 as "not known" and
// not as a moment in 1970.
std::time_t timeOf(const ASN1_TIME* time)
{
    std::tm parts{};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return 0;
    // ASN1_TIME_to_tm gives the parts in GMT, so they are joined with timegm; mktime would shift
    // the result by the host's time zone.
    return timegm(&parts);
}

std::vector<Certificate> certificatesIn(const std::string& path)
{
    std::vector<Certificate> found;
    const OpenFile file(BIO_new_file(path.c_str(), "r"));
    if (!file)
        return found;
    // The loop ends at the first read that yields no certificate, be it the end of the file or a
    // damaged block; what was read before it is kept. Each certificate is owned by `found` from
    // here on.
    while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr))
        found.emplace_back(certificate);
    // Even a good file ends with an error in OpenSSL's queue of this thread, which a later call's
    // report would otherwise pick up.
    ERR_clear_error();
    return found;
}

} // namespace detail

using namespace detail;

namespace {

// What keeps `certificate` from being a pair's, or "".
std::string pairCertificateFault(X509* certificate, std::time_t now)
{
    // Any non-zero answer counts, as X509_check_ca has several values for the kinds of authority.
    // This comes before the next test because a root authority is signed by its own key too and
    // would pass that one.
    if (X509_check_ca(certificate) != 0)
        return "це сертифікат центру сертифікації: потік узяв би кожен сертифікат, який він "
               "підписав";
    // The 1 asks for the signature to be verified, not just for issuer and subject to be compared;
    // an error (-1) is refused like a plain no.
    if (X509_self_signed(certificate, 1) != 1)
        return "його підписав не власний ключ, а центр (сертифікат сервера чи робочого місця?)";
    const std::uint32_t bothEnds = XKU_SSL_SERVER | XKU_SSL_CLIENT;
    // The flag is looked at first: without the extension X509_get_extended_key_usage returns all
    // bits set, which would pass for both uses.
    if (!(X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) ||
        (X509_get_extended_key_usage(certificate) & bothEnds) != bothEnds)
        return "його не зроблено для обох кінців TLS (serverAuth і clientAuth)";
    // Both ends of the term count as valid: a certificate whose last second is `now` still passes,
    // and so does one that begins at `now`.
    if (const std::time_t end = timeOf(X509_get0_notAfter(certificate)); end != 0 && end < now)
        return "його строк минув " + utcText(end);
    if (const std::time_t begin = timeOf(X509_get0_notBefore(certificate)); begin > now)
        return "він чинний лише з " + utcText(begin);
    return {};
}

struct KeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// GT.M's plugin is given no password: an encrypted key is not read (nor asked for on a terminal).
int noPassword(char*, int, int, void*)
{
    // A length of zero is an empty answer; having a callback at all keeps OpenSSL from its default
    // one, which would prompt on the terminal.
    return 0;
}

using KeyOfFile = std::unique_ptr<EVP_PKEY, KeyFree>;

// The private key of a PEM file, or nothing and `problem` says why: a file this process may
// not read names its owner and mode.
KeyOfFile keyIn(const std::string& path, std::string& problem)
{
    // Cleared so that an EACCES seen below can only come from this open, and copied right after
    // it, before the PEM reading or another call can change it.
    errno = 0;
    const OpenFile file(BIO_new_file(path.c_str(), "r"));
    const int openError = errno;
    KeyOfFile key(file ? PEM_read_bio_PrivateKey(file.get(), nullptr, noPassword, nullptr)
                       : nullptr);
    ERR_clear_error();
    if (key)
        return key;
    // Only a refused open gets the advice about the owner; a missing file, a damaged one and an
    // encrypted key share the general message.
    if (!file && openError == EACCES)
        problem = "закритого ключа не прочитати (" + ownershipText(path) +
                  "): ключ має належати тому, від імені кого працює сервер: sudo chown " +
                  effectiveUserName() + ": " + path + " (права 0600 лишаються).";
    else
        problem = "не вдалося прочитати закритий ключ (PEM, без пароля).";
    return key;
}

// The one certificate of `file` if it is a pair's; else `problem` says why not.
Certificate pairCertificateIn(const std::string& file, const char* option, std::time_t now,
                              std::string& problem)
{
    // All certificates are read, not just the first, so that a file with extra ones is refused
    // with their number: three in the file are reported as 3, none as unreadable.
    std::vector<Certificate> found = certificatesIn(file);
    const std::string named = std::string(option) + " " + file + ": ";
    if (found.size() != 1) {
        problem = named + (found.empty() ? "не вдалося прочитати сертифікат (PEM)"
                                         : "у файлі має бути один сертифікат, а їх " +
                                               std::to_string(found.size()));
    } else if (const std::string fault = pairCertificateFault(found.front().get(), now);
               !fault.empty()) {
        problem = named + fault + "; сертифікат пари робить nakazy-certs replication.";
    } else {
        // The certificate is moved out of the vector, which would free it on return. A null result
        // means that `problem` has been filled.
        return std::move(found.front());
    }
    return nullptr;
}

} // namespace

// The checks run from each certificate alone to the two together and then to the key, and the
// first problem found is the one returned; the later steps rely on both certificates having been
// read.
std::string pairCertificatesProblem(const std::string& certificate, const std::string& key,
                                    const std::string& peerCertificate, std::time_t now)
{
    std::string problem;
    const Certificate own = pairCertificateIn(certificate, "--replication-cert", now, problem);
    if (!own)
        return problem;
    const Certificate peer = pairCertificateIn(peerCertificate, "--peer-cert", now, problem);
    if (!peer)
        return problem;
    // X509_cmp gives 0 for the same certificate, whatever the two paths are: a copy under another
    // file name is caught as well.
    if (X509_cmp(own.get(), peer.get()) == 0)
        return "--peer-cert " + peerCertificate +
               ": це сертифікат самої цієї машини (--replication-cert), а не іншої машини пари.";
    std::string unread;
    const KeyOfFile privateKey = keyIn(key, unread);
    if (!privateKey)
        return "--replication-key " + key + ": " + unread;
    // Compares the key with the public key inside the certificate; a mismatch leaves an error in
    // OpenSSL's queue, hence the clearing.
    if (X509_check_private_key(own.get(), privateKey.get()) != 1) {
        ERR_clear_error();
        return "--replication-key " + key + ": це ключ не до сертифіката " + certificate + ".";
    }
    return {};
}

namespace {

// Whether an authority of `authorities` signed `certificate`, through the certificates after
// it in `chain`; the times are not judged here (their warnings are the expiry's).
bool signedByOneOf(X509* certificate, const std::vector<Certificate>& chain,
                   const std::vector<Certificate>& authorities)
{
    const std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> store(X509_STORE_new(),
                                                                   X509_STORE_free);
    // The stack only borrows its certificates: sk_X509_free frees the stack alone, and `chain`
    // keeps owning them, so it must outlive the verification.
    const std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> between(
        sk_X509_new_null(), [](STACK_OF(X509) * stack) { sk_X509_free(stack); });
    const std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> context(X509_STORE_CTX_new(),
                                                                             X509_STORE_CTX_free);
    if (!store || !between || !context)
        return false;
    for (const Certificate& authority : authorities)
        X509_STORE_add_cert(store.get(), authority.get());
    // Starts at 1 because the certificate being judged is chain[0]. In a file of three, the second
    // and third are offered as links towards an authority, without being trusted themselves.
    for (std::size_t k = 1; k < chain.size(); ++k)
        sk_X509_push(between.get(), chain[k].get());
    // PARTIAL_CHAIN lets an authority that is itself signed by another end the chain; without it
    // only a self-signed root in `authorities` would do.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_NO_CHECK_TIME | X509_V_FLAG_PARTIAL_CHAIN);
    // The context must be initialised before it is verified, which the order of the `&&` ensures;
    // a failure of either means "not signed".
    const bool verified =
        X509_STORE_CTX_init(context.get(), store.get(), certificate, between.get()) == 1 &&
        X509_verify_cert(context.get()) == 1;
    ERR_clear_error();
    return verified;
}

} // namespace

std::string serverFilesProblem(const TlsFiles& files)
{
    const std::vector<Certificate> chain = certificatesIn(files.certificate);
    const std::vector<Certificate> authorities = certificatesIn(files.ca);
    if (chain.empty() || authorities.empty())
        return {}; // told by the reading of the files
    // Borrowed from `chain`, which has to live until the last check below.
    X509* own = chain.front().get();
    const std::string named = "--cert " + files.certificate + ": ";
    // Tested first so that an authority's certificate given by mistake gets its own advice, not
    // the less telling one about its purpose or signer.
    if (X509_check_ca(own) != 0)
        return named + "це сертифікат центру сертифікації, а не сервера: серверу потрібен його "
                       "власний (nakazy-certs server ТЕКА ІМ'Я), а сертифікат центру - це --ca.";
    // Unlike a pair's certificate, this one needs only the server's use; clientAuth beside it does
    // no harm.
    if (!(X509_get_extension_flags(own) & EXFLAG_XKUSAGE) ||
        !(X509_get_extended_key_usage(own) & XKU_SSL_SERVER))
        return named + "його не зроблено для сервера (немає призначення serverAuth): це "
                       "сертифікат робочого місця? Сертифікат сервера робить nakazy-certs server.";
    // The whole chain goes along, so a certificate signed by an intermediate passes when the file
    // carries that intermediate after it.
    if (!signedByOneOf(own, chain, authorities))
        return named + "його не підписав центр сертифікації з --ca " + files.ca +
               ": робочі місця, що довіряють лише цьому центру, його не приймуть.";
    std::string unread;
    const KeyOfFile key = keyIn(files.key, unread);
    if (!key)
        return "--key " + files.key + ": " + unread;
    if (X509_check_private_key(own, key.get()) != 1) {
        ERR_clear_error();
        return "--key " + files.key + ": це ключ не до сертифіката " + files.certificate +
               " (сертифікат і ключ мають бути з однієї пари файлів nakazy-certs).";
    }
    return {};
}

} // namespace nakazy::remote
