#pragma once

#include "TlsFiles.h"

#include <QSslConfiguration>
#include <string>

// The TLS settings both ends of the remote link use: TLS 1.3 only, the office authority as the
// only trust, a certificate required of the peer and checked inside the handshake.
namespace nakazy::remote {

// The key exchanges both ends offer, in the order they prefer them (OpenSSL's names). X25519
// first: this machine's OpenSSL settings put P-384 first, whose exchange OpenSSL computes
// without its fast code (a loopback handshake took 6.3 ms against 1.7 ms with X25519). A
// client sends its key share for its first group, and a server takes the first share it
// accepts, so both ends must put it first.
inline constexpr const char* kKeyExchangeGroups = "X25519:P-256:P-384";

struct TlsSetup
{
    QSslConfiguration configuration;
    TlsProblem problem;
};

// A fresh configuration (no system authorities) from the files: TLS 1.3, the key exchanges of
// kKeyExchangeGroups, the peer verified against `files.ca` alone, a peer without a certificate
// refused, and a refusal sent as a TLS alert inside the handshake rather than by dropping the
// connection after it.
TlsSetup tlsConfiguration(const TlsFiles& files);

} // namespace nakazy::remote
