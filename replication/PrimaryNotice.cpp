/*
 * Both ends of one short exchange between the two servers of a pair. The telling side loops in
 * runPrimaryNotice, with a new connection for each tellOnce, until the answer comes back or the
 * SyncState shows a standby's report. On the answering side pairGreetingOf only peeks at the first
 * bytes, so whoever handles the connection next still finds them; after PrimaryNotice that is
 * servePrimaryNotice, which takes the greeting off the socket, fences and then answers.
 */
#include "PrimaryNotice.h"

#include "StandbyLink.h"
#include "gtm/Environment.h"
#include "log/Log.h"
#include "wire/ChildApplication.h"
#include "wire/Tls.h"

#include <QSslSocket>
#include <csignal>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace nakazy::remote {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kAnswerDeadline{5000};
constexpr std::chrono::milliseconds kAgainAfter{2000};

int millisecondsLeft(Clock::time_point deadline)
{
    // Rounded up, so that 0.4 ms left counts as 1 and not as time run out. A deadline already past
    // gives 0, never a negative number, which Qt's waits would take as no limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

// One try: done once the old primary answered that it took the word, else why not.
Status tellOnce(const PrimaryNoticeSettings& settings, const TlsSetup& tls)
{
    QSslSocket socket;
    if (Status connected = connectToPairServer(socket, tls, settings.oldPrimary, settings.revoked);
        !connected)
        return connected;
    socket.write(kPrimaryGreeting.data(), static_cast<qint64>(kPrimaryGreeting.size()));
    socket.flush();
    const Clock::time_point deadline = Clock::now() + kAnswerDeadline;
    // The 7 bytes of the answer may come in pieces, so the wait repeats until all are there; a
    // wait that times out or a closed connection ends it, and the short answer then fails the
    // comparison below.
    while (socket.bytesAvailable() < static_cast<qint64>(kFencedAnswer.size()) &&
           socket.waitForReadyRead(std::max(1, millisecondsLeft(deadline)))) {
    }
    const QByteArray answer = socket.read(static_cast<qint64>(kFencedAnswer.size()));
    socket.abort();
    if (std::string_view(answer.constData(), static_cast<std::size_t>(answer.size())) !=
        kFencedAnswer)
        return Status::failed("він не відповів, що взяв це до відома (чи він основний?)");
    return Status::done();
}

} // namespace

void runPrimaryNotice(const PrimaryNoticeSettings& settings)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    quietStandardStreams();
    ChildApplication application;
    const TlsSetup tls = tlsConfiguration(settings.tls);
    const std::string where = addressText(settings.oldPrimary);
    std::string told;
    // A standby that reports here is the old primary rejoined: nothing to tell.
    while (settings.sync.reportedAt() == 0) {
        const Status said = tellOnce(settings, tls);
        if (said) {
            logEntry("Реплікація: колишній основний (сервер " + where +
                     ") узяв до відома, що основний тепер цей, і більше не приймає записів");
            _exit(0);
        }
        // The same reason again is not logged: at a try every 2 s, a host down for an hour could
        // fill the log with up to 1800 equal entries.
        if (said.why() != told)
            logEntry("Реплікація: колишньому основному (сервер " + where +
                         ") ще не сказано, що основний тепер цей; спроби тривають",
                     said.why());
        told = said.why();
        std::this_thread::sleep_for(kAgainAfter);
    }
    _exit(0);
}

PairGreeting pairGreetingOf(QSslSocket& socket, Clock::time_point deadline)
{
    for (;;) {
        const QByteArray first = socket.peek(
            static_cast<qint64>(std::max(kStandbyGreeting.size(), kPrimaryGreeting.size())));
        const std::string_view seen(first.constData(), static_cast<std::size_t>(first.size()));
        // Asks whether what has come so far could still become the greeting. Nothing yet, or
        // "naka", fits kPrimaryGreeting and the wait goes on; "nakx" does not. The cut by substr
        // lets bytes that follow a whole greeting pass.
        const bool reports = kStandbyGreeting.starts_with(seen.substr(0, kStandbyGreeting.size()));
        const bool primary = kPrimaryGreeting.starts_with(seen.substr(0, kPrimaryGreeting.size()));
        if (reports && seen.size() >= kStandbyGreeting.size())
            return PairGreeting::StandbyReports;
        if (primary && seen.size() >= kPrimaryGreeting.size())
            return PairGreeting::PrimaryNotice;
        if (!reports && !primary)
            return PairGreeting::None;
        const int left = millisecondsLeft(deadline);
        if (left <= 0 || !socket.waitForReadyRead(left))
            return PairGreeting::None;
    }
}

int servePrimaryNotice(QSslSocket& socket, const std::string& peer,
                       const CertificateIdentity& identity, SyncState sync)
{
    socket.read(static_cast<qint64>(kPrimaryGreeting.size()));
    // Read before fence() changes it, so that a repeated notice is answered again but not logged
    // again.
    const bool first = !sync.fenced();
    // Fenced before the answer goes out: the other host stops telling once it has the answer, so
    // it must not get one while writes are still taken here.
    sync.fence();
    if (first)
        logEntry("Реплікація: інша машина пари (з'єднання " + peer + ", суб'єкт \"" +
                 identity.subject +
                 "\") сказала, що вона тепер основна: цей сервер більше не приймає записів "
                 "(правило REJOIN); зупиніть його й виконайте nakazy-cli rejoin");
    socket.write(kFencedAnswer.data(), static_cast<qint64>(kFencedAnswer.size()));
    socket.flush();
    socket.disconnectFromHost();
    // The disconnect may already be complete; if not, up to 1 s is given for the answer to leave
    // before the process ends.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return 0;
}

} // namespace nakazy::remote
