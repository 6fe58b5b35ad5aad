#pragma once

#include <QString>

// The words of the workstation's TLS connection (TlsClient) for what fails: Qt's own, in the
// language of Qt's texts loaded, as Qt's socket told them.
namespace nakazy::remote::detail {

QString qtText(const char* context, const char* text);
// Qt's socket engine's words for a system error of a connection.
QString socketErrorText(int error);
// What OpenSSL has queued about the last failure, taken off its queue.
QString openSslErrors();
// Qt's words (QSslError's) for a failed verification of the server's certificate.
QString untrustedText(long verifyResult);

} // namespace nakazy::remote::detail
