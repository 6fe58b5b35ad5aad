#pragma once

#include "Tls.h"
#include "TlsFiles.h"

#include <QString>
#include <memory>

using SSL_CTX = struct ssl_ctx_st;

namespace nakazy::remote {

// The workstation's TLS files, read and checked once, and the TLS settings of its connections
// (TlsClient) made from them: TLS 1.3 only, the office authority as the only trust, this
// workstation's certificate and key. `problem` says why the files cannot be used.
class ClientTls
{
public:
    explicit ClientTls(const TlsFiles& files);
    ClientTls();
    ClientTls(ClientTls&&) noexcept;
    ClientTls& operator=(ClientTls&&) noexcept;
    ~ClientTls();

    TlsProblem problem;

    // The settings, or none when the files could not be read.
    SSL_CTX* context() const;
    // Why the certificate and key could not be used together, in Qt's words; "" when they can.
    const QString& setupError() const;

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace nakazy::remote
