#include "WorkstationSession.h"

#include "SupervisorLine.h"
#include "base/Duration.h"
#include "gtm/Environment.h"
#include "inprocess/GtmEngine.h"
#include "log/Log.h"
#include "remote/RemoteEngine.h"
#include "replication/Lease.h"
#include "replication/StandbyLink.h"
#include "wire/FrameSocket.h"
#include "wire/Wire.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace nakazy::remote {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 1));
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

// A save that holds its order locked waits for its next write only so long: when no request
// has begun to come by then, its lock ends. (A frame is then read whole, never cut by this.)
void awaitRequestWhileASaveWaits(QSslSocket& socket, RunServer& server)
{
    const std::optional<Clock::time_point> saveEnds = server.saveEndsAt();
    if (!saveEnds || socket.bytesAvailable() > 0)
        return;
    if (socket.waitForReadyRead(millisecondsLeft(*saveEnds)))
        return;
    tellRunBegins();
    server.endOverdueSave();
    tellRunEnded();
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
        logEntry("з'єднання " + peer_ + ": збій реєстру", report);
    }

private:
    static constexpr std::size_t kMostTold = 8;
    const std::string& peer_;
    std::set<std::string> told_;
};

static_assert(kStrictLongestWait + std::chrono::seconds(2) < RemoteEngine::kRunDeadline,
              "a strict pair's save is answered before its workstation gives up");

// On the primary of a pair: no write begins while the pair refuses writes here (the other host
// is the primary, or a strict pair's standby does not answer), and a save's answer waits for
// the standby; a strict pair acknowledges no save its standby has not got.
void keepThePairsPromise(RunServer& server, GtmEngine& engine, const SyncState& sync,
                         std::chrono::milliseconds syncWait)
{
    server.setWriteGate([sync] {
        if (serverStops())
            return std::string("STOPPING");
        switch (sync.writeGate()) {
        case SyncState::WriteGate::Open:
            break;
        case SyncState::WriteGate::Cutoff:
            return std::string("CUTOFF");
        case SyncState::WriteGate::PeerIsPrimary:
            return std::string("REJOIN");
        }
        return std::string();
    });
    if (syncWait.count() == 0)
        return;
    server.setAfterSave([&engine, sync = SyncState(sync), syncWait]() mutable {
        const bool needed = sync.standbyNeeded();
        const std::chrono::milliseconds limit =
            needed ? std::min(syncWait, kStrictLongestWait) : syncWait;
        if (awaitStandby(engine, sync, limit) == SyncState::Verdict::Protected || !needed)
            return std::string();
        return "Запис не підтверджено: на основному його зроблено, але резервний не отримав його "
               "за " +
               secondsText(limit) +
               " с (суворий режим пари, pair-mode strict), тож він може загубитися, якщо "
               "основний вийде з ладу. Перевірте наказ, коли пара знову з'єднається, і за "
               "потреби збережіть ще раз.";
    });
}

// The year's run ($H) asks the C library for the local time, which with no TZ set looks at
// /etc/localtime again at each call (a stat a run): named, the zone is read once, for as long
// as the connection lasts.
void readTimeZoneOnce()
{
    if (std::getenv("TZ") == nullptr)
        setenv("TZ", ":/etc/localtime", 1);
}

// What the session's line in the log counts.
struct SessionCounts
{
    long runs = 0;
    long ahead = 0;
    long refused = 0;
    std::string end = "робоче місце закрило з'єднання";
};

// Request after request until the connection ends; how it ended is in `counts`.
void serveRequests(QSslSocket& socket, const std::string& peer, const ConnectionSettings& settings,
                   RunServer& server, SessionCounts& counts)
{
    RegisterFailures failures(peer);
    std::string payload;
    for (;;) {
        awaitRequestWhileASaveWaits(socket, server);
        const FrameRead read =
            readFrame(socket, payload, QDeadlineTimer(settings.idleTimeout.count()));
        if (read == FrameRead::TimedOut) {
            counts.end = "простій довший, ніж дозволено";
            return;
        }
        if (read == FrameRead::Closed)
            return;
        const std::optional<RequestView> request =
            read == FrameRead::Frame ? readRequest(payload) : std::nullopt;
        if (!request) {
            counts.end = "кадр неправильної будови";
            return;
        }
        tellRunBegins();
        const RunServer::Answer answer = server.answer(request->code, request->p0);
        failures.note(answer.registerFailure);
        if (!answer.restOfEndedSave)
            ++(answer.refused ? counts.refused : counts.runs);
        counts.ahead += static_cast<long>(answer.following);
        if (!writeFrame(socket, answer.payload, QDeadlineTimer(settings.answerDeadline.count()))) {
            counts.end = "робоче місце не взяло відповіді";
            return;
        }
        // While the workstation takes in a listing's answer, the rest of the listing.
        server.prepareNext();
        tellRunEnded();
    }
}

} // namespace

ConnectionEnd::ConnectionEnd(int socketFd) : fd_(dup(socketFd)) {}

void ConnectionEnd::now()
{
    if (!fd_)
        return;
    shutdown(fd_.get(), SHUT_RDWR);
    fd_.reset();
}

int serveWorkstation(QSslSocket& socket, const std::string& peer,
                     const ConnectionSettings& settings, const ConnectionStart& start,
                     ConnectionEnd& ending)
{
    const Admission admission =
        settings.gate.admit(static_cast<X509*>(socket.peerCertificate().handle()));
    if (!admission.admitted) {
        logEntry("відмовлено " + peer + " " + admission.identity.text(), admission.reason);
        refuseFirstRequest(socket, admission, settings);
        return 1;
    }
    // Over the limits of accepted connections: the supervisor has said so in the log.
    if (!tellAccepted(PeerKind::Workstation, admission.identity.serial)) {
        socket.abort();
        return 1;
    }
    // The audit's "who" of every write made on this connection; a workstation cannot set it.
    setenv("NAKAZY_ACTOR", admission.identity.actor().c_str(), 1);
    quietStandardStreams();
    readTimeZoneOnce();
    // The supervisor checked (and, after a crash, recovered) the register at its start: a
    // connection's process opens it as it is, with no folder of its own to look after.
    LocalRegister reg;
    reg.globalDirectory = settings.globalDirectory;
    GtmEngine engine(reg);
    if (!engine.startError().empty())
        logEntry("з'єднання " + peer + ": реєстром не можна користуватися", engine.startError());
    RunServer server(engine, settings.batch, settings.saveWait);
    // The server's stop lets a write under way end and be answered, and begins no other.
    server.setWriteGate([] { return serverStops() ? std::string("STOPPING") : std::string(); });
    if (settings.sync)
        keepThePairsPromise(server, engine, *settings.sync, settings.syncWait);
    SessionCounts counts;
    serveRequests(socket, peer, settings, server, counts);
    // From here the process ends by itself, whatever comes: its line tells how.
    tellEnding();
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    // Ended before its line is logged: whoever reads the log finds the connection closed.
    ending.now();
    logEntry("з'єднання " + peer + " " + admission.identity.text() + " почалося " + start.beganAt +
             ", " + secondsText(Clock::now() - start.began, 3) + " с: виконань " +
             std::to_string(counts.runs) + " (" + std::to_string(counts.ahead) +
             " наперед), відхилено " + std::to_string(counts.refused) + "; " + counts.end);
    return 0;
}

} // namespace nakazy::remote
