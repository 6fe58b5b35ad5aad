#include "Connection.h"

#include "SupervisorLine.h"
#include "WorkstationSession.h"
#include "log/Log.h"
#include "replication/PeerAddress.h"
#include "replication/PrimaryNotice.h"
#include "replication/StandbyLink.h"
#include "wire/ChildApplication.h"
#include "wire/Tls.h"

#include <QSslSocket>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <poll.h>

namespace nakazy::remote {

namespace {

using Clock = std::chrono::steady_clock;

std::string tlsProblemText(const TlsProblem& problem)
{
    switch (problem.kind) {
    case TlsProblem::Kind::None:
        break;
    case TlsProblem::Kind::Unreadable:
        return "не вдалося прочитати " + problem.file + ": " + problem.detail;
    case TlsProblem::Kind::NotPem:
        return problem.file + ": " + problem.detail;
    case TlsProblem::Kind::KeyExposed:
        return "ключ " + problem.file + " відкритий для інших (режим " + problem.detail +
               "): він може належати лише власникові (chmod 600) або root із правом читання " +
               "для однієї групи (chmod 640)";
    }
    return {};
}

std::string handshakeFailure(const QSslSocket& socket, const QString& interruptedBy)
{
    QStringList reasons{socket.errorString()};
    for (const QSslError& error : socket.sslHandshakeErrors())
        if (!reasons.contains(error.errorString()))
            reasons << error.errorString();
    if (!interruptedBy.isEmpty() && !reasons.contains(interruptedBy))
        reasons << interruptedBy;
    return reasons.join(QStringLiteral("; ")).toStdString();
}

// Whether the peer sends anything before `deadline`: a silent one never costs the start of
// Qt and TLS.
bool peerSpeaksBefore(int socketFd, Clock::time_point deadline)
{
    pollfd fds{socketFd, POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        const int ready = poll(&fds, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return (fds.revents & POLLIN) != 0;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 1));
}

// On the primary of a pair: what the peer is when it is the pair's other server, from the
// standby's address, with one of its greetings (the standby's reports, or its word that it is
// the primary now).
PairGreeting pairLinkOf(int socketFd, QSslSocket& socket, const ConnectionSettings& settings,
                        Clock::time_point handshakeOver)
{
    X509* certificate = static_cast<X509*>(socket.peerCertificate().handle());
    if (!settings.sync ||
        !pairServerProblem(certificate, settings.standbyHost, settings.gate.revocationList())
             .empty() ||
        !replication::comesFromHost(socketFd, settings.standbyHost))
        return PairGreeting::None;
    return pairGreetingOf(socket, handshakeOver);
}

// On the primary of a pair: a server's certificate that sends one of the pair's greetings but
// is not the standby's (another host's) is refused, and the log names the mistake, not a
// malformed frame.
bool refusesMistakenStandby(QSslSocket& socket, const std::string& peer,
                            const ConnectionSettings& settings, Clock::time_point handshakeOver)
{
    if (!settings.sync)
        return false;
    X509* certificate = static_cast<X509*>(socket.peerCertificate().handle());
    const std::string mistake = standbyCertificateMistake(certificate, settings.standbyHost,
                                                          settings.gate.revocationList());
    if (mistake.empty() || pairGreetingOf(socket, handshakeOver) == PairGreeting::None)
        return false;
    logEntry("відмовлено " + peer + " " + identityOf(certificate).text(), mistake);
    return true;
}

// The pair's own link, which takes no workstation's room.
int servePairLink(QSslSocket& socket, const std::string& peer, const ConnectionSettings& settings,
                  PairGreeting greeting)
{
    const CertificateIdentity identity =
        identityOf(static_cast<X509*>(socket.peerCertificate().handle()));
    if (!tellAccepted(PeerKind::StandbyReports, identity.serial)) {
        socket.abort();
        return 1;
    }
    if (greeting == PairGreeting::PrimaryNotice)
        return servePrimaryNotice(socket, peer, identity, *settings.sync);
    return serveStandbyReports(socket, peer, identity, *settings.sync);
}

} // namespace

Status tlsFilesStatus(const TlsFiles& files)
{
    ChildApplication application;
    const std::string problem = tlsProblemText(tlsConfiguration(files).problem);
    if (!problem.empty())
        return Status::failed(problem);
    const std::string serverProblem = serverFilesProblem(files);
    return serverProblem.empty() ? Status::done() : Status::failed(serverProblem);
}

int serveConnection(int socketFd, const std::string& peer, const ConnectionSettings& settings)
{
    ConnectionStart start{Clock::now(), utcTime(), {}};
    start.handshakeOver = start.began + settings.handshakeDeadline;
    ConnectionEnd ending(socketFd);
    // The supervisor counts a silent connection and drops it at its deadline.
    if (!peerSpeaksBefore(socketFd, start.handshakeOver))
        return 1;
    tellSpeaks();
    // Qt's own event dispatcher rather than GLib's, which wakes itself (a write to its eventfd)
    // at each change of the sockets it watches: twice a run.
    setenv("QT_NO_GLIB", "1", 1);
    ChildApplication application;

    const TlsSetup tls = settings.tlsRead ? *settings.tlsRead : tlsConfiguration(settings.tls);
    if (tls.problem.kind != TlsProblem::Kind::None) {
        logEntry("з'єднання " + peer + " не обслуговано", tlsProblemText(tls.problem));
        return 2;
    }
    QSslSocket socket;
    socket.setSslConfiguration(tls.configuration);
    if (!socket.setSocketDescriptor(socketFd)) {
        logEntry("з'єднання " + peer + " не обслуговано", socket.errorString().toStdString());
        return 2;
    }
    QString interruptedBy;
    QObject::connect(
        &socket, &QSslSocket::handshakeInterruptedOnError, &socket,
        [&interruptedBy](const QSslError& error) { interruptedBy = error.errorString(); });
    socket.startServerEncryption();
    if (!socket.waitForEncrypted(millisecondsLeft(start.handshakeOver))) {
        logEntry("відмовлено " + peer +
                 " під час рукостискання: " + handshakeFailure(socket, interruptedBy));
        return 1;
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (refusesMistakenStandby(socket, peer, settings, start.handshakeOver))
        return 1;
    if (const PairGreeting greeting = pairLinkOf(socketFd, socket, settings, start.handshakeOver);
        greeting != PairGreeting::None)
        return servePairLink(socket, peer, settings, greeting);
    return serveWorkstation(socket, peer, settings, start, ending);
}

} // namespace nakazy::remote
