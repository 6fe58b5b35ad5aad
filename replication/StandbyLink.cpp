/*
 * Carries the standby's applied sequence number to the primary's server, and the answers to the
 * lease probes with it, over one TLS connection. On the standby, runStandbyReporter calls
 * reportOnce again and again: it connects, greets, writes the number as it moves and answers
 * probes between looks. On the primary, serveStandbyReports sends the probes and passes complete
 * lines to ReportsTaken, which puts them into the shared SyncState. A saving process meets the
 * reports there: awaitStandby reads the journal pool's next number and sleeps on that state until
 * the standby has reached it or the limit runs out.
 */
#include "StandbyLink.h"

#include "Lease.h"
#include "ReportGate.h"
#include "base/Duration.h"
#include "base/Status.h"
#include "gtm/Environment.h"
#include "inprocess/GtmEngine.h"
#include "log/Log.h"
#include "wire/ChildApplication.h"
#include "wire/Tls.h"

#include <QSslSocket>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace nakazy::remote {

namespace {

using Clock = std::chrono::steady_clock;

// A report's line is a number: anything longer is no report.
constexpr std::size_t kLongestLine = 24;
constexpr std::chrono::milliseconds kConnectDeadline{5000};
constexpr std::chrono::milliseconds kAgainAfter{1000};

// Rounded up, so that 0.4 ms left waits 1 ms and not 0, which would spin until the deadline; a
// passed deadline gives 0, since Qt takes a wait of -1 as no limit.
int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

// The primary's probes come in lines: the last whole one of what came is answered, once the
// record says it was heard (Lease.h).
void answerProbes(QSslSocket& socket, std::string& incoming, HeardRecord& heard)
{
    const QByteArray came = socket.readAll();
    incoming.append(came.constData(), static_cast<std::size_t>(came.size()));
    std::optional<std::int64_t> probe;
    for (auto end = incoming.find('\n'); end != std::string::npos; end = incoming.find('\n')) {
        // A line that is no probe is dropped and the link goes on; of probes 700, 800 and 900 read
        // together, 900 alone is answered. A part without its newline stays in `incoming` for the
        // next call.
        if (const std::optional<std::int64_t> each = probeOf(incoming.substr(0, end)))
            probe = each;
        incoming.erase(0, end + 1);
    }
    if (incoming.size() > kLongestLine)
        incoming.clear();
    if (probe)
        heard.heard([&socket, &probe] {
            const std::string line = leaseLine(*probe);
            socket.write(line.data(), static_cast<qint64>(line.size()));
            socket.flush();
        });
}

// One link to the primary's server: made, checked, then a report whenever the number moves
// and every kReportEvery, and an answer to each of the primary's probes, until it drops. Done
// when it was made, else why not.
Status reportOnce(const StandbyReporterSettings& settings, const TlsSetup& tls, Engine& engine,
                  replication::ReportGate& gate, HeardRecord& heard, bool& told)
{
    QSslSocket socket;
    if (Status connected = connectToPairServer(socket, tls, settings.primary, settings.revoked);
        !connected)
        return connected;
    // Without this a short line could be held back to be joined with later ones while a save on
    // the primary waits for it.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.write(kStandbyGreeting.data(), static_cast<qint64>(kStandbyGreeting.size()));
    logEntry("Реплікація: резервний повідомляє основному серверу " + addressText(settings.primary) +
             ", що застосував");
    // The link was made, so the next failure to connect is logged again.
    told = false;
    std::string incoming;
    std::optional<std::uint64_t> sent;
    Clock::time_point sentAt{};
    while (socket.state() == QAbstractSocket::ConnectedState) {
        const replication::ReportGate::Reading applied =
            gate.read([&] { return poolNumber(engine, replication::kAppliedCode); });
        if (applied.now == replication::ReportGate::Now::NotStandby)
            break;
        const Clock::time_point now = Clock::now();
        // `sent` starts empty, so the first number goes at once; an unmoved 120 is written again
        // after 1000 ms, well inside the primary's 5000 ms of silence. With no number nothing is
        // written and the link stays.
        if (applied.number && (applied.number != sent || now - sentAt >= kReportEvery)) {
            const std::string line = std::to_string(*applied.number) + "\n";
            socket.write(line.data(), static_cast<qint64>(line.size()));
            socket.flush();
            sent = applied.number;
            sentAt = now;
        }
        // The look's pause; it also carries what was written and sees the link drop.
        if (socket.waitForReadyRead(static_cast<int>(kAppliedLook.count())))
            answerProbes(socket, incoming, heard);
    }
    logEntry("Реплікація: зв'язок із основним сервером " + addressText(settings.primary) +
                 " перервано",
             socket.errorString().toStdString());
    return Status::done();
}

} // namespace

std::optional<std::uint64_t> reportedNumber(std::string_view line)
{
    // Nineteen digits at most: 9999999999999999999 is still below 2^64, so the sum cannot wrap
    // before it is compared with the limit.
    if (line.empty() || line.size() > 19 || (line.size() > 1 && line.front() == '0'))
        return std::nullopt;
    std::uint64_t number = 0;
    for (const char c : line) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (number > kLargestSequenceNumber)
        return std::nullopt;
    return number;
}

std::optional<std::uint64_t> poolNumber(Engine& engine, std::string_view code)
{
    const Utf8RunOutcome outcome = engine.runUtf8(code, {});
    if (outcome.linkFailed || !outcome.error.empty())
        return std::nullopt;
    // The answer is hexadecimal after 0x; an empty one is too short for sequenceNumberOf and
    // becomes nothing.
    return sequenceNumberOf(outcome.value);
}

void runStandbyReporter(const StandbyReporterSettings& settings)
{
    // The kernel sends SIGTERM when the parent ends, so the endless loop below does not outlive
    // the server.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    prctl(PR_SET_NAME, "nakazy-reporter"); // told apart from the connections in ps and top
    quietStandardStreams();
    ChildApplication application;
    const TlsSetup tls = tlsConfiguration(settings.tls);
    LocalRegister reg;
    reg.globalDirectory = settings.globalDirectory;
    GtmEngine engine(reg);
    if (!engine.startError().empty())
        logEntry("Реплікація: резервний не відкрив реєстру для звітів основному",
                 engine.startError());
    // The gate looks at the folder that holds the global directory: /r/g/x.gld gives /r/g. The
    // probe record goes by settings.folder instead.
    replication::ReportGate gate(
        std::filesystem::path(settings.globalDirectory).parent_path().string());
    HeardRecord heard(settings.folder);
    // Told once for each time the primary's server cannot be had, not at every try.
    bool told = false;
    for (;;) {
        // Only a standby has a number to tell (a promoted one no more).
        if (gate.standby()) {
            // A link that was made and later dropped counts as done and is not told here, since
            // reportOnce has logged it.
            if (const Status made = reportOnce(settings, tls, engine, gate, heard, told);
                !made && !told) {
                logEntry("Реплікація: резервний не може повідомляти основному серверу " +
                             addressText(settings.primary),
                         made.why());
                told = true;
            }
        }
        std::this_thread::sleep_for(kAgainAfter);
    }
}

namespace {

// What the primary's side makes of one line of the standby's: a report, an answer to a probe
// sent since `linkBegan` (the lease clock's), or the end of the link (false, `end` saying why).
struct ReportsTaken
{
    SyncState& sync;
    std::int64_t linkBegan;
    long reports = 0;
    std::string end = "резервний закрив з'єднання";

    bool take(const std::string& line)
    {
        if (const std::optional<std::int64_t> probe = leaseOf(line)) {
            // With the link begun at 5000 and the clock at 9000, answers from 5000 to 9000 pass.
            // An older one was not sent on this link, and a later one would stretch the lease
            // beyond any probe sent.
            if (*probe < linkBegan || *probe > leaseClockMilliseconds()) {
                end = "відповідь на пробу, якої не надсилали";
                return false;
            }
            sync.renewLease(*probe);
            return true;
        }
        const std::optional<std::uint64_t> number = reportedNumber(line);
        if (!number) {
            end = "звіт - не число";
            return false;
        }
        ++reports;
        // True comes just with the report that ends an unprotected spell. The number names the
        // next transaction, so 101 is told as up to 100, and 0 stays 0 because the subtraction
        // would wrap.
        if (sync.report(*number))
            logEntry("Реплікація: резервний має всі підтверджені записи (до транзакції " +
                     std::to_string(*number > 0 ? *number - 1 : 0) + "): записи знову захищені");
        return true;
    }
};

} // namespace

int serveStandbyReports(QSslSocket& socket, const std::string& peer,
                        const CertificateIdentity& identity, SyncState sync)
{
    // Drops the greeting so that it is not taken for a report; read does not wait, so the greeting
    // must have arrived before this is called.
    socket.read(static_cast<qint64>(kStandbyGreeting.size()));
    const Clock::time_point began = Clock::now();
    ReportsTaken taken{sync, leaseClockMilliseconds()};
    Clock::time_point heardAt = began;
    Clock::time_point nextProbe = began;
    std::string line;
    for (bool going = true; going;) {
        const Clock::time_point now = Clock::now();
        if (now >= nextProbe) {
            const std::string probe = probeLine(leaseClockMilliseconds());
            socket.write(probe.data(), static_cast<qint64>(probe.size()));
            socket.flush();
            // Counted from now and not from the missed time, so a delayed pass sends one probe and
            // not a burst.
            nextProbe = now + kLeaseProbeEvery;
        }
        if (socket.bytesAvailable() == 0) {
            if (now >= heardAt + kReportSilence) {
                taken.end = "без звітів " + secondsText(kReportSilence) + " с";
                break;
            }
            // Sleeps until the nearer of the next probe and the silence limit. A timeout with the
            // connection still up just goes round again.
            if (!socket.waitForReadyRead(
                    millisecondsLeft(std::min(nextProbe, heardAt + kReportSilence))) &&
                socket.state() != QAbstractSocket::ConnectedState)
                break;
            continue;
        }
        heardAt = Clock::now();
        char c;
        while (going && socket.getChar(&c)) {
            if (c != '\n') {
                line += c;
                // `line` outlives one read, so a report split between packets is joined; the bound
                // keeps a peer that sends no newline from growing it.
                if (line.size() > kLongestLine) {
                    taken.end = "звіт довший за число";
                    going = false;
                }
                continue;
            }
            going = taken.take(line);
            line.clear();
        }
    }
    socket.abort();
    logEntry("з'єднання " + peer + " суб'єкт \"" + identity.subject + "\" серійний номер " +
             identity.serial + ": звіти резервного, " + secondsText(Clock::now() - began) +
             " с, їх " + std::to_string(taken.reports) + ", останній " +
             std::to_string(sync.received()) + "; " + taken.end);
    return 0;
}

SyncState::Verdict awaitStandby(Engine& engine, SyncState& sync, std::chrono::milliseconds limit)
{
    if (limit.count() == 0)
        return SyncState::Verdict::Protected;
    // Read after the save committed, so it covers the save and perhaps later ones of others: with
    // 100 as the save and 102 as the last posted, 103 is awaited. Without a number there is
    // nothing to compare reports with, and the save is not held.
    const std::optional<std::uint64_t> next = poolNumber(engine, kPostedCode);
    if (!next)
        return SyncState::Verdict::Protected;
    const SyncState::Verdict verdict = sync.awaitStandby(*next, limit);
    // One waiter gets this verdict in an unprotected spell, so the log has one line however many
    // saves time out.
    if (verdict == SyncState::Verdict::BecameUnprotected)
        logEntry("Реплікація: резервний відстає: за " + secondsText(limit) +
                 " с він не застосував транзакції запису (до " + std::to_string(*next - 1) +
                 (sync.standbyNeeded()
                      ? "); записи без нього не підтверджуються і не приймаються (pair-mode "
                        "strict), доки він не наздожене"
                      : "); записи підтверджуються без нього, незахищено (unprotected), доки він "
                        "не наздожене"));
    return verdict;
}

Status connectToPairServer(QSslSocket& socket, const TlsSetup& tls, const ServerAddress& address,
                           const std::optional<RevocationList>& revoked)
{
    socket.setSslConfiguration(tls.configuration);
    socket.connectToHostEncrypted(QString::fromStdString(address.host), address.port);
    if (!socket.waitForEncrypted(static_cast<int>(kConnectDeadline.count())))
        return Status::failed(socket.errorString().toStdString());
    // Checked before the caller writes anything to the socket. The raw handle is good for this
    // call, while the temporary certificate lives.
    if (const std::string problem = pairServerProblem(
            static_cast<X509*>(socket.peerCertificate().handle()), address.host, revoked);
        !problem.empty())
        return Status::failed("його сертифікат - не сервера пари: " + problem);
    return Status::done();
}

} // namespace nakazy::remote
