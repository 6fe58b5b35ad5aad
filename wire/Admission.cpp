#include "Admission.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace nakazy::remote {

namespace {

constexpr int kWarnDaysAhead = 30;

// One value of a subject as UTF-8, or nullopt when it is no text libcrypto can convert.
std::optional<std::string> utf8Value(const ASN1_STRING* value)
{
    unsigned char* text = nullptr;
    const int length = ASN1_STRING_to_UTF8(&text, value);
    if (length < 0)
        return std::nullopt;
    std::string result(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    OPENSSL_free(text);
    return result;
}

// A C0 or C1 control, DEL, or the Unicode line or paragraph separator: what could end a line
// of the log or hide part of a name.
bool holdsControl(const std::string& utf8)
{
    for (std::size_t k = 0; k < utf8.size(); ++k) {
        const auto byte = static_cast<unsigned char>(utf8[k]);
        const auto next =
            k + 1 < utf8.size() ? static_cast<unsigned char>(utf8[k + 1]) : (unsigned char)0;
        const auto third =
            k + 2 < utf8.size() ? static_cast<unsigned char>(utf8[k + 2]) : (unsigned char)0;
        if (byte < 0x20 || byte == 0x7f || (byte == 0xc2 && next >= 0x80 && next <= 0x9f) ||
            (byte == 0xe2 && next == 0x80 && (third == 0xa8 || third == 0xa9)))
            return true;
    }
    return false;
}

std::string attributeName(const X509_NAME_ENTRY* entry)
{
    const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
    if (const int nid = OBJ_obj2nid(object); nid != NID_undef)
        return OBJ_nid2sn(nid);
    char dotted[80];
    OBJ_obj2txt(dotted, sizeof dotted, object, 1);
    return dotted;
}

void escapeInto(std::string& out, const std::string& value)
{
    for (char c : value) {
        if (c == ',' || c == '+' || c == '=' || c == '\\')
            out += '\\';
        out += c;
    }
}

struct SubjectText
{
    std::string text;
    std::string fault; // "" when every value is whole text
};

SubjectText subjectText(X509* certificate)
{
    const X509_NAME* name = X509_get_subject_name(certificate);
    struct Value
    {
        std::string attribute, text;
    };
    std::vector<Value> values;
    std::string fault;
    const int count = name ? X509_NAME_entry_count(name) : 0;
    for (int k = 0; k < count; ++k) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, k);
        const std::optional<std::string> text = utf8Value(X509_NAME_ENTRY_get_data(entry));
        const std::string attribute = attributeName(entry);
        if (!text)
            fault = "його " + attribute + " - не текст";
        else if (text->empty())
            fault = "його " + attribute + " порожнє";
        else if (holdsControl(*text))
            fault = "його " + attribute + " має керівний знак";
        values.push_back({attribute, text.value_or("")});
    }
    if (values.empty())
        fault = "його суб'єкт порожній";
    std::vector<std::string> order = {"CN", "OU", "O"};
    for (const Value& value : values)
        if (std::find(order.begin(), order.end(), value.attribute) == order.end())
            order.push_back(value.attribute);
    SubjectText subject{{}, fault};
    for (const std::string& attribute : order)
        for (const Value& value : values)
            if (value.attribute == attribute) {
                if (!subject.text.empty())
                    subject.text += ',';
                subject.text += attribute + '=';
                escapeInto(subject.text, value.text);
            }
    return subject;
}

std::string serialText(const ASN1_INTEGER* serial)
{
    BIGNUM* number = ASN1_INTEGER_to_BN(serial, nullptr);
    if (!number)
        return "?";
    char* hex = BN_bn2hex(number);
    std::string text = hex ? hex : "?";
    OPENSSL_free(hex);
    BN_free(number);
    return text;
}

std::string fingerprintOf(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return "?";
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int k = 0; k < length; ++k) {
        if (k > 0)
            text += ':';
        text += hex[digest[k] >> 4];
        text += hex[digest[k] & 0xf];
    }
    return text;
}

std::time_t timeOf(const ASN1_TIME* time)
{
    std::tm parts{};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return 0;
    return timegm(&parts);
}

struct FileCloser
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using OpenFile = std::unique_ptr<BIO, FileCloser>;

struct CertificateFree
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Every certificate of a PEM file; empty when it cannot be read.
std::vector<Certificate> certificatesIn(const std::string& path)
{
    std::vector<Certificate> found;
    const OpenFile file(BIO_new_file(path.c_str(), "r"));
    if (!file)
        return found;
    while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr))
        found.emplace_back(certificate);
    ERR_clear_error();
    return found;
}

int daysBetween(std::time_t from, std::time_t to)
{
    return static_cast<int>((to - from) / (24 * 3600));
}

std::string endWarning(const std::string& what, std::time_t end, std::time_t now)
{
    if (end < now)
        return what + ": строк минув " + utcText(end);
    return what + ": строк спливає " + utcText(end) + ", за " +
           std::to_string(daysBetween(now, end)) + " дн.";
}

} // namespace

std::string CertificateIdentity::actor() const
{
    return subject + "; serial " + serial + "; SHA-256 " + fingerprint;
}

std::string CertificateIdentity::text() const
{
    return "суб'єкт \"" + subject + "\" серійний номер " + serial + " SHA-256 " + fingerprint;
}

CertificateIdentity identityOf(X509* certificate)
{
    if (!certificate)
        return {};
    return {subjectText(certificate).text, serialText(X509_get0_serialNumber(certificate)),
            fingerprintOf(certificate)};
}

std::variant<RevocationList, std::string>
RevocationList::signedBy(X509_CRL* crl, const std::string& file, const std::string& caFile)
{
    RevocationList list;
    list.crl_.reset(crl, X509_CRL_free);
    list.file_ = file;
    const std::vector<Certificate> authorities = certificatesIn(caFile);
    const bool signedByOne =
        std::any_of(authorities.begin(), authorities.end(), [crl](const Certificate& ca) {
            return X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(ca.get())) == 0 &&
                   X509_CRL_verify(crl, X509_get0_pubkey(ca.get())) == 1;
        });
    ERR_clear_error();
    if (!signedByOne)
        return "список відкликаних сертифікатів " + file + " підписав не центр сертифікації з " +
               caFile;
    return list;
}

std::variant<RevocationList, std::string> RevocationList::read(const std::string& crlFile,
                                                               const std::string& caFile)
{
    errno = 0;
    const OpenFile file(BIO_new_file(crlFile.c_str(), "r"));
    if (!file) {
        const std::string why = std::strerror(errno != 0 ? errno : EIO);
        ERR_clear_error();
        return "не вдалося прочитати список відкликаних сертифікатів " + crlFile + ": " + why;
    }
    X509_CRL* crl = PEM_read_bio_X509_CRL(file.get(), nullptr, nullptr, nullptr);
    if (!crl) {
        ERR_clear_error();
        return "у " + crlFile + " немає списку відкликаних сертифікатів (PEM)";
    }
    return signedBy(crl, crlFile, caFile);
}

std::variant<RevocationList, std::string>
RevocationList::fromText(const std::string& pem, const std::string& file, const std::string& caFile)
{
    const OpenFile text(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    X509_CRL* crl = text ? PEM_read_bio_X509_CRL(text.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!crl) {
        ERR_clear_error();
        return "у " + file + " немає списку відкликаних сертифікатів (PEM)";
    }
    return signedBy(crl, file, caFile);
}

std::optional<RevocationList> RevocationList::readAsKept(const std::string& crlFile)
{
    const OpenFile file(BIO_new_file(crlFile.c_str(), "r"));
    X509_CRL* crl = file ? PEM_read_bio_X509_CRL(file.get(), nullptr, nullptr, nullptr) : nullptr;
    ERR_clear_error();
    if (!crl)
        return std::nullopt;
    RevocationList list;
    list.crl_.reset(crl, X509_CRL_free);
    list.file_ = crlFile;
    return list;
}

bool RevocationList::lists(X509* certificate) const
{
    X509_REVOKED* entry = nullptr;
    return X509_CRL_get0_by_cert(crl_.get(), &entry, certificate) == 1;
}

bool RevocationList::listsSerial(const std::string& serial) const
{
    BIGNUM* number = nullptr;
    if (BN_hex2bn(&number, serial.c_str()) == 0)
        return false;
    ASN1_INTEGER* asn1 = BN_to_ASN1_INTEGER(number, nullptr);
    BN_free(number);
    X509_REVOKED* entry = nullptr;
    const bool listed = asn1 && X509_CRL_get0_by_serial(crl_.get(), &entry, asn1) == 1;
    ASN1_INTEGER_free(asn1);
    return listed;
}

std::time_t RevocationList::nextUpdate() const
{
    return timeOf(X509_CRL_get0_nextUpdate(crl_.get()));
}

std::time_t RevocationList::lastUpdate() const
{
    return timeOf(X509_CRL_get0_lastUpdate(crl_.get()));
}

namespace {

struct IntegerFree
{
    void operator()(ASN1_INTEGER* number) const { ASN1_INTEGER_free(number); }
};
using Integer = std::unique_ptr<ASN1_INTEGER, IntegerFree>;

Integer crlNumberOf(X509_CRL* crl)
{
    Integer number(
        static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl, NID_crl_number, nullptr, nullptr)));
    ERR_clear_error();
    return number;
}

} // namespace

std::string RevocationList::number() const
{
    const Integer number = crlNumberOf(crl_.get());
    BIGNUM* big = number ? ASN1_INTEGER_to_BN(number.get(), nullptr) : nullptr;
    char* decimal = big ? BN_bn2dec(big) : nullptr;
    std::string text = decimal ? decimal : "";
    OPENSSL_free(decimal);
    BN_free(big);
    return text;
}

bool RevocationList::newerThan(const RevocationList& other) const
{
    const Integer mine = crlNumberOf(crl_.get());
    const Integer theirs = crlNumberOf(other.crl_.get());
    if (mine && theirs)
        return ASN1_INTEGER_cmp(mine.get(), theirs.get()) > 0;
    return lastUpdate() > other.lastUpdate();
}

std::string RevocationList::summary() const
{
    const std::string numbered = number();
    return (numbered.empty() ? std::string("без номера") : "№ " + numbered) + ", відкликаних " +
           std::to_string(size()) +
           (nextUpdate() == 0 ? ", без строку"
                              : ", наступне оновлення до " + utcText(nextUpdate()));
}

std::string RevocationList::pem() const
{
    const OpenFile text(BIO_new(BIO_s_mem()));
    if (!text || PEM_write_bio_X509_CRL(text.get(), crl_.get()) != 1) {
        ERR_clear_error();
        return {};
    }
    char* bytes = nullptr;
    const long length = BIO_get_mem_data(text.get(), &bytes);
    return std::string(bytes, static_cast<std::size_t>(std::max(length, 0L)));
}

RevocationList RevocationList::keptIn(std::string file) const
{
    RevocationList kept = *this;
    kept.file_ = std::move(file);
    return kept;
}

std::size_t RevocationList::size() const
{
    const STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(crl_.get());
    return entries ? static_cast<std::size_t>(sk_X509_REVOKED_num(entries)) : 0;
}

Admission WorkstationGate::admit(X509* certificate, std::time_t now) const
{
    Admission admission;
    if (!certificate) {
        admission.reason = "немає сертифіката";
        admission.toClerks = "сервер не отримав сертифіката";
        return admission;
    }
    admission.identity = identityOf(certificate);
    const auto refuse = [&admission](std::string reason, std::string toClerks) {
        admission.reason = std::move(reason);
        admission.toClerks = std::move(toClerks);
        return admission;
    };
    if (X509_check_ca(certificate) != 0)
        return refuse("це сертифікат центру сертифікації, а не робочого місця",
                      "це сертифікат центру сертифікації, а не робочого місця");
    if (!(X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) ||
        !(X509_get_extended_key_usage(certificate) & XKU_SSL_CLIENT))
        return refuse("його не зроблено для клієнтів TLS (немає розширеного призначення "
                      "clientAuth)",
                      "сертифікат не зроблено для робочого місця (немає призначення clientAuth)");
    // A server's certificate carries clientAuth too (the pair's servers connect to each other
    // with it): its holder is no workstation.
    if (X509_get_extended_key_usage(certificate) & XKU_SSL_SERVER)
        return refuse("це сертифікат сервера (розширене призначення serverAuth), а не робочого "
                      "місця",
                      "це сертифікат сервера, а не робочого місця");
    if (const std::string fault = subjectText(certificate).fault; !fault.empty())
        return refuse(fault, "суб'єкт сертифіката порожній або має керівні знаки");
    if (revoked_) {
        if (revoked_->outOfDate(now))
            return refuse("список відкликаних сертифікатів " + revoked_->file() + " застарів ще " +
                              utcText(revoked_->nextUpdate()) +
                              ": кожне з'єднання відхиляється, доки не прочитано новіший",
                          "список відкликаних сертифікатів сервера застарів");
        if (revoked_->lists(certificate))
            return refuse("його відкликано (" + revoked_->file() + ")", "сертифікат відкликано");
    }
    admission.admitted = true;
    return admission;
}

bool WorkstationGate::stillAdmits(const std::string& serial) const
{
    return !revoked_ || !revoked_->listsSerial(serial);
}

std::string pairServerProblem(X509* certificate, const std::string& host,
                              const std::optional<RevocationList>& revoked)
{
    if (!certificate)
        return "немає сертифіката";
    if (X509_check_ca(certificate) != 0)
        return "це сертифікат центру сертифікації";
    if (!(X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) ||
        !(X509_get_extended_key_usage(certificate) & XKU_SSL_SERVER))
        return "це не сертифікат сервера (немає розширеного призначення serverAuth)";
    const bool named = X509_check_ip_asc(certificate, host.c_str(), 0) == 1 ||
                       X509_check_host(certificate, host.data(), host.size(),
                                       X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
    ERR_clear_error();
    if (!named)
        return "у ньому не названо іншої машини пари " + host;
    if (revoked && revoked->lists(certificate))
        return "його відкликано (" + revoked->file() + ")";
    return {};
}

std::string standbyCertificateMistake(X509* certificate, const std::string& host,
                                      const std::optional<RevocationList>& revoked)
{
    if (!certificate || !(X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) ||
        !(X509_get_extended_key_usage(certificate) & XKU_SSL_SERVER))
        return {};
    const std::string problem = pairServerProblem(certificate, host, revoked);
    if (problem.empty())
        return {};
    return "резервна пари звітує з сертифікатом сервера, який не її (" + problem +
           "): кожна машина пари має свій сертифікат сервера, що називає її (nakazy-certs "
           "server ТЕКА --file ФАЙЛ ІМ'Я); на резервній він - /etc/nakazy/server.pem і "
           "server.key";
}

std::vector<std::string> expiryWarnings(const std::vector<std::string>& certificateFiles,
                                        const std::optional<RevocationList>& revoked,
                                        std::time_t now)
{
    std::vector<std::string> warnings;
    const std::time_t horizon = now + std::time_t{kWarnDaysAhead} * 24 * 3600;
    for (const std::string& path : certificateFiles) {
        const std::vector<Certificate> found = certificatesIn(path);
        if (found.empty())
            continue;
        if (const std::time_t end = timeOf(X509_get0_notAfter(found.front().get()));
            end != 0 && end <= horizon)
            warnings.push_back(endWarning("сертифікат " + path, end, now));
    }
    if (revoked && revoked->nextUpdate() != 0 && revoked->nextUpdate() <= horizon)
        warnings.push_back(endWarning(
            "список відкликаних сертифікатів " + revoked->file() +
                " (зробіть новий: nakazy-certs crl, потім systemctl reload nakazy-server)",
            revoked->nextUpdate(), now));
    return warnings;
}

namespace {

// What keeps `certificate` from being a pair's, or "".
std::string pairCertificateFault(X509* certificate, std::time_t now)
{
    if (X509_check_ca(certificate) != 0)
        return "це сертифікат центру сертифікації: потік узяв би кожен сертифікат, який він "
               "підписав";
    if (X509_self_signed(certificate, 1) != 1)
        return "його підписав не власний ключ, а центр (сертифікат сервера чи робочого місця?)";
    const std::uint32_t bothEnds = XKU_SSL_SERVER | XKU_SSL_CLIENT;
    if (!(X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) ||
        (X509_get_extended_key_usage(certificate) & bothEnds) != bothEnds)
        return "його не зроблено для обох кінців TLS (serverAuth і clientAuth)";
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
    return 0;
}

using KeyOfFile = std::unique_ptr<EVP_PKEY, KeyFree>;

// The private key of a PEM file, or nothing and `problem` says why: a file this process may
// not read names its owner and mode.
KeyOfFile keyIn(const std::string& path, std::string& problem)
{
    errno = 0;
    const OpenFile file(BIO_new_file(path.c_str(), "r"));
    const int openError = errno;
    KeyOfFile key(file ? PEM_read_bio_PrivateKey(file.get(), nullptr, noPassword, nullptr)
                       : nullptr);
    ERR_clear_error();
    if (key)
        return key;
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
        return std::move(found.front());
    }
    return nullptr;
}

} // namespace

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
    if (X509_cmp(own.get(), peer.get()) == 0)
        return "--peer-cert " + peerCertificate +
               ": це сертифікат самої цієї машини (--replication-cert), а не іншої машини пари.";
    std::string unread;
    const KeyOfFile privateKey = keyIn(key, unread);
    if (!privateKey)
        return "--replication-key " + key + ": " + unread;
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
    const std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> between(
        sk_X509_new_null(), [](STACK_OF(X509) * stack) { sk_X509_free(stack); });
    const std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> context(X509_STORE_CTX_new(),
                                                                             X509_STORE_CTX_free);
    if (!store || !between || !context)
        return false;
    for (const Certificate& authority : authorities)
        X509_STORE_add_cert(store.get(), authority.get());
    for (std::size_t k = 1; k < chain.size(); ++k)
        sk_X509_push(between.get(), chain[k].get());
    X509_STORE_set_flags(store.get(), X509_V_FLAG_NO_CHECK_TIME | X509_V_FLAG_PARTIAL_CHAIN);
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
    X509* own = chain.front().get();
    const std::string named = "--cert " + files.certificate + ": ";
    if (X509_check_ca(own) != 0)
        return named + "це сертифікат центру сертифікації, а не сервера: серверу потрібен його "
                       "власний (nakazy-certs server ТЕКА ІМ'Я), а сертифікат центру - це --ca.";
    if (!(X509_get_extension_flags(own) & EXFLAG_XKUSAGE) ||
        !(X509_get_extended_key_usage(own) & XKU_SSL_SERVER))
        return named + "його не зроблено для сервера (немає призначення serverAuth): це "
                       "сертифікат робочого місця? Сертифікат сервера робить nakazy-certs server.";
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

std::string utcText(std::time_t time)
{
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

} // namespace nakazy::remote
