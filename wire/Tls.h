#pragma once

#include "TlsFiles.h"

#include <QSslConfiguration>
#include <string>

// The TLS settings both ends of the remote link use: TLS 1.3 only, the office authority as the
// only trust, a certificate required of the peer and checked inside the handshake.
namespace nakazy::remote {

// The groups of the handshake's key exchange, the fastest first: this machine's OpenSSL settings
// put P-384 first, which it computes without its fast code (a handshake of 6.3 ms on loopback
// against 1.7 ms with X25519).
inline constexpr const char* kKeyExchangeGroups = "X25519:P-256:P-384";

struct TlsSetup
{
    QSslConfiguration configuration;
    TlsProblem problem;
};

// A fresh configuration (no system authorities) from the files: TLS 1.3, the peer verified
// against `files.ca` alone, a peer without a certificate refused, and a refusal sent as a TLS
// alert inside the handshake rather than by dropping the connection after it.
TlsSetup tlsConfiguration(const TlsFiles& files);

} // namespace nakazy::remote
