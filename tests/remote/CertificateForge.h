#pragma once

#include "wire/TlsFiles.h"

#include <ctime>
#include <string>
#include <utility>
#include <vector>

// Certificates and revocation lists no certificate tool would make, signed with libcrypto by
// an authority that nakazy-certs made: what the server must refuse after the handshake.
namespace nakazy::test {

struct ForgedCertificate
{
    // The subject's attributes and values, in order; a value may hold any bytes, NUL too.
    std::vector<std::pair<std::string, std::string>> subject = {{"CN", "forged"}};
    bool authority = false;                      // basicConstraints CA:TRUE
    std::string extendedKeyUsage = "clientAuth"; // "" for none
    std::string subjectAltName;                  // "" for none
    long secondsValid = 825L * 24 * 3600;
};

// NAME.pem and NAME.key (0600) in `folder`, signed by the authority of `caFolder` (its ca.pem
// and ca.key); the files a workstation (or a server) would use.
remote::TlsFiles forgeCertificate(const std::string& caFolder, const std::string& folder,
                                  const std::string& name, const ForgedCertificate& forged);

// A revocation list in `file` (PEM) signed by the authority of `caFolder`, listing the
// certificates of `serials` (upper-case hex), made at `lastUpdate`, next due at `nextUpdate`,
// with the CRL number `crlNumber` (none when 0).
void writeRevocationList(const std::string& caFolder, const std::string& file,
                         const std::vector<std::string>& serials, std::time_t lastUpdate,
                         std::time_t nextUpdate, long crlNumber = 0);

// A certificate's serial as openssl prints it.
std::string serialOf(const std::string& pemFile);

} // namespace nakazy::test
