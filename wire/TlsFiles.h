#pragma once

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
