/*
 * Turns errno values, OpenSSL's error queue and certificate verification results into text. Codes
 * of the first and last kind are mapped to Qt's English source strings and passed through `qtText`
 * for translation; the queue's strings are OpenSSL's own and stay untranslated. Reading the queue
 * also changes state, since `openSslErrors` empties it for the calling thread.
 */
#include "TlsTexts.h"

#include <QCoreApplication>
#include <QStringList>
#include <cerrno>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>

namespace nakazy::remote::detail {

// A translation is found only when context and text match a catalogue entry to the letter, so the
// strings passed in must not be reworded. Without a match the English text itself comes back.
QString qtText(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

QString socketErrorText(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return qtText("QNativeSocketEngine", "Connection refused");
    case ENETUNREACH:
        return qtText("QNativeSocketEngine", "Network unreachable");
    case EHOSTUNREACH:
        return qtText("QNativeSocketEngine", "Host unreachable");
    case ETIMEDOUT:
        return qtText("QNativeSocketEngine", "Connection timed out");
    case EACCES:
    case EPERM:
        return qtText("QNativeSocketEngine", "Permission denied");
    case EADDRNOTAVAIL:
        return qtText("QNativeSocketEngine", "The address is not available");
    // errno can be 0 when the server cuts the connection without TLS's close: OpenSSL reports a
    // failed system call, yet the system has no error to give. That is told as a close by the
    // remote host.
    case 0:
    case ECONNRESET:
    case EPIPE:
        return qtText("QNativeSocketEngine", "The remote host closed the connection");
    default:
        return qtText("QNativeSocketEngine", "Unknown error");
    }
}

QString openSslErrors()
{
    QStringList texts;
    char text[256];
    // Takes the oldest error first, until 0 says the queue is empty. With nothing queued the
    // result is "", which `noteClosed` takes as the sign to use errno instead.
    while (const unsigned long error = ERR_get_error()) {
        // A message too long for the buffer is cut, but still ends with a zero.
        ERR_error_string_n(error, text, sizeof text);
        texts << QString::fromLatin1(text);
    }
    return texts.join(QStringLiteral(", "));
}

// As Qt's OpenSSL backend maps OpenSSL's failures to its kinds, with Qt's text of each kind
// (Qt has none of its own for a revoked one; no revocation list is looked at here anyway).
QString untrustedText(long verifyResult)
{
    // Stays for any code not listed below. X509_V_OK would get it too, so this is to be called
    // only after a failed verification.
    const char* text = "Unknown error";
    switch (verifyResult) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        text = "The issuer certificate could not be found";
        break;
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        text = "The certificate signature could not be decrypted";
        break;
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        text = "The public key in the certificate could not be read";
        break;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        text = "The signature of the certificate is invalid";
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        text = "The certificate is not yet valid";
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        text = "The certificate has expired";
        break;
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        text = "The certificate's notBefore field contains an invalid time";
        break;
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        text = "The certificate's notAfter field contains an invalid time";
        break;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        text = "The certificate is self-signed, and untrusted";
        break;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        text = "The root certificate of the certificate chain is self-signed, and untrusted";
        break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        text = "The issuer certificate of a locally looked up certificate could not be found";
        break;
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        text = "No certificates could be verified";
        break;
    case X509_V_ERR_INVALID_CA:
        text = "One of the CA certificates is invalid";
        break;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        text = "The basicConstraints path length parameter has been exceeded";
        break;
    case X509_V_ERR_INVALID_PURPOSE:
        text = "The supplied certificate is unsuitable for this purpose";
        break;
    case X509_V_ERR_CERT_UNTRUSTED:
        text = "The root CA certificate is not trusted for this purpose";
        break;
    case X509_V_ERR_CERT_REJECTED:
        text = "The root CA certificate is marked to reject the specified purpose";
        break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        text = "The host name did not match any of the valid hosts for this certificate";
        break;
    default:
        break;
    }
    return qtText("QSslSocket", text);
}

} // namespace nakazy::remote::detail
