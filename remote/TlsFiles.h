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

// "" when only the file's owner may read or write it, else its mode as "0640"; a file that
// cannot be looked at gives "" (reading it then reports why).
std::string exposedKeyMode(const std::string& path);

} // namespace nakazy::remote
