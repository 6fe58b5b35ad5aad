/*
 * Judges X.509 certificates for a TLS server: whether a client's belongs to a workstation that may
 * come in, whether a peer's belongs to the pair's other machine, and which files are close to
 * their end. A certificate is first turned into printable text (subject, serial number, SHA-256),
 * which goes with a refusal as well as with an admission. Revocation lists come in through read
 * and fromText, which both end in signedBy, or through readAsKept; the gate and the pair checks
 * then look certificates up in them. Refusals and problems are given as Ukrainian text ready to be
 * shown or logged.
 */
#include "Admission.h"

#include "CertificateFiles.h"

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

using namespace detail;

namespace {

// expiryWarnings reports an end that lies at most this many days ahead, and one already past.
constexpr int kWarnDaysAhead = 30;

// One value of a subject as UTF-8, or nullopt when it is no text libcrypto can convert.
std::optional<std::string> utf8Value(const ASN1_STRING* value)
{
    unsigned char* text = nullptr;
    const int length = ASN1_STRING_to_UTF8(&text, value);
    if (length < 0)
        return std::nullopt;
    // The length is passed on, so a NUL inside the value stays in the string, where holdsControl
    // finds it as a byte below 0x20.
    std::string result(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    OPENSSL_free(text);
    return result;
}

// A C0 or C1 control, DEL, or the Unicode line or paragraph separator: what could end a line
// of the log or hide part of a name.
bool holdsControl(const std::string& utf8)
{
    // The bytes are compared as UTF-8 sequences: U+0085 is c2 85 and U+2028 is e2 80 a8. Past the
    // end of the text, next and third are 0, which fits none of the ranges, so a sequence cut
    // short at the end does not match.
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

// The short name where libcrypto knows the attribute ("CN", "OU"), its dotted number otherwise, so
// that an unknown attribute still shows in the subject. subjectText sorts by these names.
std::string attributeName(const X509_NAME_ENTRY* entry)
{
    const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
    if (const int nid = OBJ_obj2nid(object); nid != NID_undef)
        return OBJ_nid2sn(nid);
    char dotted[80];
    OBJ_obj2txt(dotted, sizeof dotted, object, 1);
    return dotted;
}

// Puts a backslash before the characters that part the subject's text, so that a value cannot pass
// for a further attribute: a CN of "A,O=B" comes out as CN=A\,O\=B.
void escapeInto(std::string& out, const std::string& value)
{
    for (char c : value) {
        if (c == ',' || c == '+' || c == '=' || c == '\\')
            out += '\\';
        out += c;
    }
}

// A subject as one line, with what is wrong with it. The text is filled even when there is a
// fault, so that a refused certificate can still be named.
struct SubjectText
{
    std::string text;
    std::string fault; // "" when every value is whole text
};

// Reads every entry of the subject, then writes them with CN, OU and O first and other attributes
// in the order they first appear. A subject of C=UA, O=Reg, CN=desk gives "CN=desk,O=Reg,C=UA". An
// attribute that occurs more than once keeps all its values, in the certificate's order.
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
        // One fault is enough to refuse the certificate, so a single one is kept: the last one
        // met.
        if (!text)
            fault = "його " + attribute + " - не текст";
        else if (text->empty())
            fault = "його " + attribute + " порожнє";
        else if (holdsControl(*text))
            fault = "його " + attribute + " має керівний знак";
        // A value that could not be converted stays in the list with empty text, so its attribute
        // still shows. It also keeps values non-empty, which leaves the fault set above in place.
        values.push_back({attribute, text.value_or("")});
    }
    if (values.empty())
        fault = "його суб'єкт порожній";
    std::vector<std::string> order = {"CN", "OU", "O"};
    // Each attribute enters the order once; a second entry would make the loops below write its
    // values twice.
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

// The serial number as upper-case hexadecimal without a prefix: 10 gives "0A". listsSerial reads
// the same form back. "?" stands for a number that could not be converted.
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

// SHA-256 over the certificate's DER form, as colon-separated pairs of digits: 32 bytes make 95
// characters. The high half of a byte goes first, so 0xA7 gives "A7".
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

// Whole days, the rest cut off: 36 hours count as 1, and anything under 24 hours as 0.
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

// A null certificate gives an empty identity. A fault in the subject is not reported here; admit
// asks subjectText for it separately.
CertificateIdentity identityOf(X509* certificate)
{
    if (!certificate)
        return {};
    return {subjectText(certificate).text, serialText(X509_get0_serialNumber(certificate)),
            fingerprintOf(certificate)};
}

// Takes ownership of `crl`, and gives the list back only if a certificate in caFile both bears the
// issuer's name and has the key that verifies the signature. A caFile that yields no certificates
// refuses every list.
std::variant<RevocationList, std::string>
RevocationList::signedBy(X509_CRL* crl, const std::string& file, const std::string& caFile)
{
    RevocationList list;
    // Owned from here on, so the refusal below frees it as well; the raw pointer stays usable
    // while `list` lives.
    list.crl_.reset(crl, X509_CRL_free);
    list.file_ = file;
    const std::vector<Certificate> authorities = certificatesIn(caFile);
    const bool signedByOne =
        std::any_of(authorities.begin(), authorities.end(), [crl](const Certificate& ca) {
            return X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(ca.get())) == 0 &&
                   X509_CRL_verify(crl, X509_get0_pubkey(ca.get())) == 1;
        });
    // Failed attempts with other authorities may leave entries in the thread's error queue, where
    // a later TLS call could take them for its own.
    ERR_clear_error();
    if (!signedByOne)
        return "список відкликаних сертифікатів " + file + " підписав не центр сертифікації з " +
               caFile;
    return list;
}

std::variant<RevocationList, std::string> RevocationList::read(const std::string& crlFile,
                                                               const std::string& caFile)
{
    // Cleared first, so that an error left by an earlier call is not reported as the reason; if
    // opening fails without setting errno, EIO stands in.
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

// As read, for a list already in memory; `file` serves as its name in messages and in the list,
// and is not opened.
std::variant<RevocationList, std::string>
RevocationList::fromText(const std::string& pem, const std::string& file, const std::string& caFile)
{
    // The BIO reads straight from `pem` without copying it, so `pem` has to outlive it.
    const OpenFile text(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    X509_CRL* crl = text ? PEM_read_bio_X509_CRL(text.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!crl) {
        ERR_clear_error();
        return "у " + file + " немає списку відкликаних сертифікатів (PEM)";
    }
    return signedBy(crl, file, caFile);
}

// Takes no CA file and checks no signature; nullopt means that the file could not be opened or
// that no list could be read from it.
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

// Matches issuer and serial number together. The lookup answers 2 for an entry that takes a
// certificate off the list again (removeFromCRL), so comparing with 1 leaves such an entry out.
bool RevocationList::lists(X509* certificate) const
{
    X509_REVOKED* entry = nullptr;
    return X509_CRL_get0_by_cert(crl_.get(), &entry, certificate) == 1;
}

// Looks up a serial number in hexadecimal, as serialText writes it, for callers that no longer
// hold the certificate. No issuer is compared.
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

// The list's crlNumber extension, decoded into an object of its own that the caller owns; null
// when the list has none or it cannot be decoded.
Integer crlNumberOf(X509_CRL* crl)
{
    Integer number(
        static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl, NID_crl_number, nullptr, nullptr)));
    ERR_clear_error();
    return number;
}

} // namespace

// The number in decimal, while certificate serials are written in hexadecimal; "" when the list
// has none, which summary shows as having no number.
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

// Numbers decide when both lists have one, and the dates are then not looked at: 12 is newer than
// 9, but 12 against 12 is not newer even with a later date. They are compared as integers, since
// as text "9" would come after "12". If either lacks a number, the later lastUpdate wins.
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
    // `bytes` points into the BIO's own memory, so the text is copied out before the BIO is freed
    // on return.
    char* bytes = nullptr;
    const long length = BIO_get_mem_data(text.get(), &bytes);
    return std::string(bytes, static_cast<std::size_t>(std::max(length, 0L)));
}

// The copy shares the same parsed list and differs in the file name alone.
RevocationList RevocationList::keptIn(std::string file) const
{
    RevocationList kept = *this;
    kept.file_ = std::move(file);
    return kept;
}

std::size_t RevocationList::size() const
{
    // A list that revokes nothing may have no stack at all, which counts as 0.
    const STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(crl_.get());
    return entries ? static_cast<std::size_t>(sk_X509_REVOKED_num(entries)) : 0;
}

// The checks run from the certificate's kind to its subject and then to revocation, and the first
// that fails decides. Each refusal carries two texts: the reason in full, and a shorter one for
// the clerks.
Admission WorkstationGate::admit(X509* certificate, std::time_t now) const
{
    Admission admission;
    if (!certificate) {
        admission.reason = "немає сертифіката";
        admission.toClerks = "сервер не отримав сертифіката";
        return admission;
    }
    // Filled before any check, so that a refusal also says whose certificate it was.
    admission.identity = identityOf(certificate);
    const auto refuse = [&admission](std::string reason, std::string toClerks) {
        admission.reason = std::move(reason);
        admission.toClerks = std::move(toClerks);
        return admission;
    };
    if (X509_check_ca(certificate) != 0)
        return refuse("це сертифікат центру сертифікації, а не робочого місця",
                      "це сертифікат центру сертифікації, а не робочого місця");
    // The flag has to be tested first: without the extension, X509_get_extended_key_usage returns
    // all bits set, and a certificate that states no purpose would seem to have clientAuth. The
    // serverAuth test below relies on this one having passed.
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
    // Without a list nobody is refused as revoked. With one, its age comes before the lookup: an
    // outdated list refuses every certificate, listed or not.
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

// Asks about revocation alone, by serial number; the certificate's other checks belong to admit.
// Without a list the answer is yes.
bool WorkstationGate::stillAdmits(const std::string& serial) const
{
    return !revoked_ || !revoked_->listsSerial(serial);
}

// Returns "" when the certificate may stand for the pair's machine `host`, otherwise the first
// problem found.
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
    // `host` may be an address or a name, so both are tried. Comparing with 1 matters because a
    // name given to the address check yields a negative error code, which would count as true. The
    // flag rejects wildcards that cover part of a label, such as "db*.example.org".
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

// Speaks up only about a certificate that has serverAuth but fails pairServerProblem, for instance
// one naming another machine. A missing certificate, or one without serverAuth, is not this
// mistake and gives "".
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
    // 30 days are 2,592,000 seconds. An end exactly on the horizon is still reported.
    const std::time_t horizon = now + std::time_t{kWarnDaysAhead} * 24 * 3600;
    for (const std::string& path : certificateFiles) {
        const std::vector<Certificate> found = certificatesIn(path);
        if (found.empty())
            continue;
        // The first certificate in the file is the one judged; others after it are not looked at.
        // An end of 0 counts as no known time and gives no warning, as with the list's nextUpdate
        // below.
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

// UTC whatever the machine's time zone: 0 gives "1970-01-01 00:00:00 UTC", 23 characters, which
// the buffer holds with room to spare.
std::string utcText(std::time_t time)
{
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

} // namespace nakazy::remote
