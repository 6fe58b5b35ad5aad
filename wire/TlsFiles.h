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

} // namespace nakazy::remote
