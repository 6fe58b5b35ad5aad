#include "Tls.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace nakazy::remote {

namespace {

// The key may be of either kind the certificate scripts make.
QSslKey privateKeyFrom(const QByteArray& pem)
{
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa}) {
        QSslKey key(pem, algorithm);
        if (!key.isNull())
            return key;
    }
    return {};
}

} // namespace

TlsSetup tlsConfiguration(const TlsFiles& files)
{
    TlsSetup setup;
    TlsProblem& problem = setup.problem;
    if (const std::string mode = exposedKeyMode(files.key); !mode.empty()) {
        problem = {TlsProblem::Kind::KeyExposed, files.key, mode};
        return setup;
    }
    const auto caPem = readTlsFile(files.ca, problem);
    const auto certificatePem = caPem ? readTlsFile(files.certificate, problem) : std::nullopt;
    const auto keyPem = certificatePem ? readTlsFile(files.key, problem) : std::nullopt;
    if (!keyPem)
        return setup;
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(*caPem);
    const QList<QSslCertificate> chain = QSslCertificate::fromData(*certificatePem);
    const QSslKey key = privateKeyFrom(*keyPem);
    if (authorities.isEmpty()) {
        problem = {TlsProblem::Kind::NotPem, files.ca, kNoCertificate};
        return setup;
    }
    if (chain.isEmpty()) {
        problem = {TlsProblem::Kind::NotPem, files.certificate, kNoCertificate};
        return setup;
    }
    if (key.isNull()) {
        problem = {TlsProblem::Kind::NotPem, files.key, kNoPrivateKey};
        return setup;
    }

    QSslConfiguration& configuration = setup.configuration;
    configuration.setProtocol(QSsl::TlsV1_3OrLater);
    // Given to OpenSSL as its own setting, over the system's list.
    configuration.setBackendConfigurationOption("Groups", QByteArray(kKeyExchangeGroups));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Setting the authorities also turns off the on-demand loading of the system's: the
    // office's authority is the only one trusted.
    configuration.setCaCertificates(authorities);
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // Without these two, OpenSSL completes a handshake with a peer it could not verify and
    // Qt drops the connection afterwards, with no alert that says why.
    configuration.setHandshakeMustInterruptOnError(true);
    configuration.setMissingCertificateIsFatal(true);
    return setup;
}

} // namespace nakazy::remote
