#pragma once

#include "TlsFiles.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// OpenSSL's types, as its headers name them.
typedef struct x509_st X509;
typedef struct X509_crl_st X509_CRL;

// Who may connect to nakazy-server. The handshake has already checked that the workstation's
// certificate is signed by the office's authority; what Qt cannot check inside it is checked
// here, in one place, right after it: a workstation's certificate is an end-entity one made for
// TLS clients and not for servers (a server's certificate, which the pair's servers also connect
// with, is no workstation's), its subject (the audit's "who") is whole text, and the
// authority's revocation list, when the server has one, does not name it. libcrypto only: the
// supervising process, which never starts Qt, reads the list and every connection's process
// inherits it.
namespace nakazy::remote {

// What names a certificate in the log and the audit.
struct CertificateIdentity
{
    std::string subject;     // "CN=ws-01,OU=workstations,O=Office": CN, OU, O, the rest in the
                             // certificate's order; "\" escapes a ",", "+", "=" or "\" in a value
    std::string serial;      // upper-case hex, as openssl prints it
    std::string fingerprint; // SHA-256 of the certificate, upper-case hex pairs joined by ':'

    // The audit's "who": the subject, then the serial and fingerprint that tell two
    // certificates of one subject apart.
    std::string actor() const;
    // As the server's log names it.
    std::string text() const;
};
CertificateIdentity identityOf(X509* certificate);

// A certificate revocation list of the office's authority, read and checked against it.
class RevocationList
{
public:
    // The list in `crlFile` (PEM), or why it cannot be used: the file cannot be read, holds no
    // list, or no authority of `caFile` signed it.
    static std::variant<RevocationList, std::string> read(const std::string& crlFile,
                                                          const std::string& caFile);

    // The same of a list held in the text `pem`, which `file` names in the reports.
    static std::variant<RevocationList, std::string>
    fromText(const std::string& pem, const std::string& file, const std::string& caFile);
    // A list this host's server wrote down after it checked it (RevocationCopy.h), read as it
    // is, to be told: nothing is checked again, and nothing is admitted by it.
    static std::optional<RevocationList> readAsKept(const std::string& crlFile);

    bool lists(X509* certificate) const;
    bool listsSerial(const std::string& serial) const; // upper-case hex
    std::time_t nextUpdate() const;                    // 0 when the list gives none
    std::time_t lastUpdate() const;
    bool outOfDate(std::time_t now) const { return nextUpdate() != 0 && now > nextUpdate(); }
    std::size_t size() const;
    const std::string& file() const { return file_; }
    // Its CRL number (the authority counts its lists: nakazy-certs crl, openssl ca -gencrl) in
    // decimal; "" when it has none.
    std::string number() const;
    // Whether the authority made it after `other`: by their numbers when both have one, else
    // by when each was made. A list is never newer than itself.
    bool newerThan(const RevocationList& other) const;
    // "№ 3, відкликаних 2, наступне оновлення до 2026-12-25 09:04:11 UTC".
    std::string summary() const;
    std::string pem() const;
    // The same list, named by another file in the reports (the copy it is kept in).
    RevocationList keptIn(std::string file) const;

private:
    // `crl` (held from here on) as a list named by `file`, if an authority of `caFile` signed it.
    static std::variant<RevocationList, std::string>
    signedBy(X509_CRL* crl, const std::string& file, const std::string& caFile);

    std::shared_ptr<X509_CRL> crl_;
    std::string file_;
};

struct Admission
{
    bool admitted = false;
    std::string reason;   // why not, for the log
    std::string toClerks; // why not, in Ukrainian, for the workstation's report
    CertificateIdentity identity;
};

// The one decision of who may connect.
class WorkstationGate
{
public:
    WorkstationGate() = default;
    explicit WorkstationGate(std::optional<RevocationList> revoked) : revoked_(std::move(revoked))
    {
    }

    Admission admit(X509* certificate, std::time_t now = std::time(nullptr)) const;
    // Whether a connection admitted with the certificate of `serial` may go on (its
    // certificate has not been revoked since).
    bool stillAdmits(const std::string& serial) const;

    const std::optional<RevocationList>& revocationList() const { return revoked_; }

private:
    std::optional<RevocationList> revoked_;
};

// Whether `certificate` (which the handshake found signed by the office's authority) is the
// pair's other server: an end-entity certificate made for TLS servers (serverAuth, which
// nakazy-certs gives a server's certificate and never a workstation's), whose subjectAltName
// names `host` (a DNS name, or an IP address), and that the revocation list does not name.
// "" when it is, else why not, for the log.
std::string pairServerProblem(X509* certificate, const std::string& host,
                              const std::optional<RevocationList>& revoked);

// Why a server's certificate (made for TLS servers) that a peer of the primary presents is not
// the standby's, naming the mistake for the log: the standby given another host's server
// certificate (the primary's), or one revoked; "" for any other certificate, the standby's own
// included.
std::string standbyCertificateMistake(X509* certificate, const std::string& host,
                                      const std::optional<RevocationList>& revoked);

// The log lines that warn, 30 days ahead, of the end of a certificate in `certificateFiles`
// (each file's first) or of the list's next update; also of those already past.
std::vector<std::string> expiryWarnings(const std::vector<std::string>& certificateFiles,
                                        const std::optional<RevocationList>& revoked,
                                        std::time_t now = std::time(nullptr));

// Why the pair's files cannot carry the replication stream, or "": this host's certificate
// (`certificate`, its key `key`) and the peer's (`peerCertificate`, the stream's only trust
// anchor) must each be one certificate signed by its own key (nakazy-certs replication), no
// authority's, made for both TLS ends and valid at `now`; the key this certificate's, and the
// peer's certificate not this host's own. A certificate of the office's authority would let
// the stream take every certificate the authority signed.
std::string pairCertificatesProblem(const std::string& certificate, const std::string& key,
                                    const std::string& peerCertificate,
                                    std::time_t now = std::time(nullptr));

// Why the server's own TLS files cannot serve a workstation, or "": the certificate
// (`files.certificate`, its first) must be an end-entity one made for TLS servers, signed by an
// authority of `files.ca`, and `files.key` its key. Files that cannot be read at all are left
// to the reading that tells why.
std::string serverFilesProblem(const TlsFiles& files);

// A time as "2026-12-25 09:04:11 UTC".
std::string utcText(std::time_t time);

} // namespace nakazy::remote
