#pragma once

#include <QByteArray>
#include <optional>
#include <string>

namespace nakazy::remote {

// The PEM files of one end of the remote link: the office authority, this end's certificate
// and its private key.
struct TlsFiles
{
    std::string ca;
    std::string certificate;
    std::string key;
};

// Why the files could not be used.
struct TlsProblem
{
    enum class Kind
    {
        None,
        Unreadable, // the file cannot be read
        NotPem,     // it holds no certificate, or no key of a kind we read
        KeyExposed, // the key file is open to others (exposedKeyMode)
    } kind = Kind::None;
    std::string file;
    std::string detail; // the system's words, or the file's mode ("0644")
};

// The whole of one of the files, or nothing with `problem` saying why it cannot be read (and,
// for a file this process may not open, whose it is).
std::optional<QByteArray> readTlsFile(const std::string& path, TlsProblem& problem);

// What `problem.detail` says of a file that holds no certificate, or no key of a kind we read.
inline constexpr const char* kNoCertificate = "немає сертифіката (PEM)";
inline constexpr const char* kNoPrivateKey = "немає закритого ключа EC чи RSA (PEM)";

// "" when the key file is private as libpq has it: open to its owner alone (0600), or owned by
// root and readable (not writable) by one group besides (0640), so that the clerks of one
// machine can share its certificate; else its mode as "0644". A file that cannot be looked at
// gives "" (reading it then reports why).
std::string exposedKeyMode(const std::string& path);

// For a report of a file this process may not read: whose it is and its mode, and who reads
// it ("власник root:root, права 0600, а читає користувач nakazy"); "" when it cannot be looked
// at either.
std::string ownershipText(const std::string& path);

// The name of the account this process runs as.
std::string effectiveUserName();

} // namespace nakazy::remote
