#include "TlsConfig.h"

#include "base/ReplaceFile.h"
#include "gtm/TlsDist.h"
#include "register/Ownership.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace nakazy::replication {

namespace fs = std::filesystem;

namespace {

// A text in the plugin's configuration (libconfig): quoted, with \ and " escaped.
std::string configText(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The plugin's TLS takes any peer whose certificate chains to a trust anchor: the only anchor
// is the peer's own certificate (CAfile; self-signed, so OpenSSL takes it as an anchor without
// partial chains).
std::string configOf(const ReplicationSettings& settings)
{
    return "# Made by nakazy-server at each start: GT.M's TLS for the replication stream.\n"
           "tls: {\n"
           "  verify-depth: 1;\n"
           "  CAfile: " +
           configText(absolutePath(settings.peerCertificate)) +
           ";\n"
           "  " +
           kTlsId +
           ": {\n"
           "    format: \"PEM\";\n"
           "    cert: " +
           configText(absolutePath(settings.certificate)) +
           ";\n"
           "    key: " +
           configText(absolutePath(settings.key)) +
           ";\n"
           "    verify-mode: \"SSL_VERIFY_PEER:SSL_VERIFY_FAIL_IF_NO_PEER_CERT\";\n"
           "  };\n"
           "};\n";
}

// Written aside, owner-only, then renamed over the one before.
Status writeTlsConfig(const fs::path& file, const ReplicationSettings& settings)
{
    return replaceFile(file, configOf(settings), 0600);
}

// The account's name: GT.M's plugin hides the key's password with it (USER).
std::string userName()
{
    if (const char* user = std::getenv("USER"); user && *user)
        return user;
    return detail::accountName(geteuid());
}

} // namespace

ServerTools serverTools(const std::string& folder, const ReplicationSettings& settings)
{
    const detail::TlsDist dist = detail::gtmDistWithTls();
    if (!dist.report.empty())
        return {{}, {}, Status::failed(dist.report)};
    const fs::path config = fs::path(folder) / kTlsConfigName;
    if (const Status written = writeTlsConfig(config, settings); !written)
        return {{}, {}, Status::failed("Не вдалося приготувати TLS реплікації: " + written.why())};
    // The keys are not encrypted (as the server's own TLS takes them): the password the plugin
    // asks for is never used, but it must be given. The plugin also trusts OpenSSL's default
    // places (the system's authorities, or any SSL_CERT_FILE or SSL_CERT_DIR the server was
    // started with): none, so that the peer's certificate stays the only anchor.
    return {{"gtm_dist=" + dist.folder, "gtmcrypt_config=" + config.string(),
             std::string("gtmtls_passwd_") + kTlsId + "=00", "USER=" + userName(),
             "SSL_CERT_FILE=", "SSL_CERT_DIR="},
            dist.folder + "/mupip",
            Status::done()};
}

} // namespace nakazy::replication
