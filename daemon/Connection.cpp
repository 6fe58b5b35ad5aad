#include "Connection.h"

#include "ListenerReport.h"
#include "gtm/Environment.h"
#include "inprocess/GtmEngine.h"
#include "log/Log.h"
#include "replication/PeerAddress.h"
#include "replication/StandbyLink.h"
#include "wire/FrameSocket.h"
#include "wire/Tls.h"
#include "wire/Wire.h"

#include <QCoreApplication>
#include <QSslSocket>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace nakazy::remote {

namespace {

using Clock = std::chrono::steady_clock;

// The process's application object (Qt's TLS backend lives as long as it does).
int argc = 1;
char name[] = "nakazy-server";
char* argv[] = {name, nullptr};

std::string tlsProblemText(const TlsProblem& problem)
{
    switch (problem.kind) {
    case TlsProblem::Kind::None:
        break;
    case TlsProblem::Kind::Unreadable:
        return "cannot read " + problem.file + ": " + problem.detail;
    case TlsProblem::Kind::NotPem:
        return problem.file + ": " + problem.detail;
    case TlsProblem::Kind::KeyExposed:
        return "the key " + problem.file + " is open to others (mode " + problem.detail +
               "): it may be its owner's alone (chmod 600), or root's and readable by one " +
               "group (chmod 640)";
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

std::string seconds(Clock::duration duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f",
                  std::chrono::duration_cast<std::chrono::duration<double>>(duration).count());
    return text;
}

// A workstation the gate refused is told so in the answer to its first request, as a link
// failure of the certificates' kind: a bare close would read as a server out of reach.
void refuseFirstRequest(QSslSocket& socket, const Admission& admission,
                        const ConnectionSettings& settings)
{
    std::string payload;
    if (readFrame(socket, payload, QDeadlineTimer(settings.handshakeDeadline.count())) !=
        FrameRead::Frame)
        return;
    const std::optional<RequestView> request = readRequest(payload);
    const std::string report = "Сервер реєстру не прийняв сертифікат цього робочого місця (" +
                               admission.toClerks + "); жодного запиту не виконано";
    OutcomeView refusal{{}, {}, report, true, LinkFailure::certificate};
    if (request && encodedOutcomeSize({{}, request->p0, report}) < kMaxFramePayload)
        refusal.p0 = request->p0;
    writeFrame(socket, AnswerBuilder(refusal).payload(),
               QDeadlineTimer(settings.answerDeadline.count()));
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
}

std::string identityText(const CertificateIdentity& identity)
{
    return "subject \"" + identity.subject + "\" serial " + identity.serial + " SHA-256 " +
           identity.fingerprint;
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

// A save that holds its order locked waits for its next write only so long: when no request
// has begun to come by then, its lock ends. (A frame is then read whole, never cut by this.)
void awaitRequestWhileASaveWaits(QSslSocket& socket, RunServer& server)
{
    const std::optional<Clock::time_point> saveEnds = server.saveEndsAt();
    if (!saveEnds || socket.bytesAvailable() > 0)
        return;
    if (socket.waitForReadyRead(millisecondsLeft(*saveEnds)))
        return;
    tellListenerRunBegins();
    server.endOverdueSave();
    tellListenerRunEnded();
}

// A failure of the register itself that a run met goes into the log, each report once a
// connection: an administrator learns of a database that cannot be written, or a full disk,
// from the server, not from the clerks.
class RegisterFailures
{
public:
    explicit RegisterFailures(const std::string& peer) : peer_(peer) {}
    void note(const std::string& report)
    {
        if (report.empty() || told_.size() >= kMostTold || !told_.insert(report).second)
            return;
        logEntry("connection " + peer_ + ": the register failed", report);
    }

private:
    static constexpr std::size_t kMostTold = 8;
    const std::string& peer_;
    std::set<std::string> told_;
};

// Ends the connection when the process is done with it: the listener keeps a descriptor of
// the connection too (to see the workstation go), so a close here alone would not end it.
class ConnectionEnd
{
public:
    explicit ConnectionEnd(int socketFd) : fd_(dup(socketFd)) {}
    ~ConnectionEnd() { now(); }
    void now()
    {
        if (fd_ < 0)
            return;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        fd_ = -1;
    }
    ConnectionEnd(const ConnectionEnd&) = delete;
    ConnectionEnd& operator=(const ConnectionEnd&) = delete;

private:
    int fd_;
};

} // namespace

std::string tlsFilesProblem(const TlsFiles& files)
{
    QCoreApplication application(argc, argv);
    return tlsProblemText(tlsConfiguration(files).problem);
}

int serveConnection(int socketFd, const std::string& peer, const ConnectionSettings& settings)
{
    const Clock::time_point began = Clock::now();
    const Clock::time_point handshakeOver = began + settings.handshakeDeadline;
    const std::string beganAt = utcTime();
    ConnectionEnd ending(socketFd);
    // The listener counts a silent connection and drops it at its deadline.
    if (!peerSpeaksBefore(socketFd, handshakeOver)) {
        close(socketFd);
        return 1;
    }
    QCoreApplication application(argc, argv);

    const TlsSetup tls = tlsConfiguration(settings.tls);
    if (tls.problem.kind != TlsProblem::Kind::None) {
        logEntry("connection " + peer + " not served", tlsProblemText(tls.problem));
        close(socketFd);
        return 2;
    }
    QSslSocket socket;
    socket.setSslConfiguration(tls.configuration);
    if (!socket.setSocketDescriptor(socketFd)) {
        logEntry("connection " + peer + " not served", socket.errorString().toStdString());
        close(socketFd);
        return 2;
    }
    QString interruptedBy;
    QObject::connect(
        &socket, &QSslSocket::handshakeInterruptedOnError, &socket,
        [&interruptedBy](const QSslError& error) { interruptedBy = error.errorString(); });
    socket.startServerEncryption();
    if (!socket.waitForEncrypted(millisecondsLeft(handshakeOver))) {
        logEntry("refused " + peer +
                 " during the handshake: " + handshakeFailure(socket, interruptedBy));
        return 1;
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);

    X509* certificate = static_cast<X509*>(socket.peerCertificate().handle());
    if (settings.sync &&
        pairServerProblem(certificate, settings.standbyHost, settings.gate.revocationList())
            .empty() &&
        replication::comesFromHost(socketFd, settings.standbyHost) &&
        carriesStandbyReports(socket, handshakeOver)) {
        const CertificateIdentity identity = identityOf(certificate);
        if (!tellListenerAccepted(identity.serial)) {
            socket.abort();
            return 1;
        }
        return serveStandbyReports(socket, peer, identity, *settings.sync);
    }
    const Admission admission = settings.gate.admit(certificate);
    if (!admission.admitted) {
        logEntry("refused " + peer + " " + identityText(admission.identity), admission.reason);
        refuseFirstRequest(socket, admission, settings);
        return 1;
    }
    // Over the limits of accepted connections: the listener has said so in the log.
    if (!tellListenerAccepted(admission.identity.serial)) {
        socket.abort();
        return 1;
    }
    // The audit's "who" of every write made on this connection; a workstation cannot set it.
    setenv("NAKAZY_ACTOR", admission.identity.actor().c_str(), 1);
    quietStandardStreams();
    // The listener checked (and, after a crash, recovered) the register at its start: a
    // connection's process opens it as it is, with no folder of its own to look after.
    LocalRegister reg;
    reg.globalDirectory = settings.globalDirectory;
    GtmEngine engine(reg);
    if (!engine.startError().empty())
        logEntry("connection " + peer + ": the register cannot be used", engine.startError());
    RunServer server(engine, settings.batch);
    if (settings.sync && settings.syncWait.count() > 0)
        server.setAfterSave([&engine, &settings, sync = *settings.sync]() mutable {
            awaitStandby(engine, sync, settings.syncWait);
        });
    RegisterFailures failures(peer);

    long runs = 0;
    long ahead = 0;
    long refused = 0;
    std::string end = "closed by the workstation";
    std::string payload;
    for (;;) {
        awaitRequestWhileASaveWaits(socket, server);
        const FrameRead read =
            readFrame(socket, payload, QDeadlineTimer(settings.idleTimeout.count()));
        if (read == FrameRead::TimedOut) {
            end = "idle time-out";
            break;
        }
        if (read == FrameRead::Closed)
            break;
        const std::optional<RequestView> request =
            read == FrameRead::Frame ? readRequest(payload) : std::nullopt;
        if (!request) {
            end = "malformed frame";
            break;
        }
        tellListenerRunBegins();
        const RunServer::Answer answer = server.answer(request->code, request->p0);
        failures.note(answer.registerFailure);
        if (answer.refused)
            ++refused;
        else
            ++runs;
        ahead += static_cast<long>(answer.following);
        if (!writeFrame(socket, answer.payload, QDeadlineTimer(settings.answerDeadline.count()))) {
            end = "the answer was not taken";
            break;
        }
        // While the workstation takes in a listing's answer, the rest of the listing.
        server.prepareNext();
        tellListenerRunEnded();
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    // Ended before its line is logged: whoever reads the log finds the connection closed.
    ending.now();
    logEntry("connection " + peer + " " + identityText(admission.identity) + " began " + beganAt +
             ", " + seconds(Clock::now() - began) + " s: runs " + std::to_string(runs) + " (" +
             std::to_string(ahead) + " ahead), refused " + std::to_string(refused) + "; " + end);
    return 0;
}

} // namespace nakazy::remote
