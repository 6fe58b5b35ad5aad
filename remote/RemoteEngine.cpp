#include "RemoteEngine.h"

#include "HostAttempts.h"
#include "RemoteEngineState.h"
#include "serverlink/Utf16.h"
#include "wire/FrameSocket.h"
#include "wire/QtTexts.h"
#include "wire/TlsClient.h"

#include <QCoreApplication>
#include <algorithm>
#include <map>
#include <utility>

namespace nakazy::remote {

namespace {

std::u16string u16(const std::string& text)
{
    return fromUtf8(text);
}

std::u16string u16(const QString& text)
{
    return text.toStdU16String();
}

std::u16string tlsProblemReport(const TlsProblem& problem)
{
    const std::u16string file = u16(problem.file);
    switch (problem.kind) {
    case TlsProblem::Kind::None:
        break;
    case TlsProblem::Kind::Unreadable:
        return u"Не вдалося прочитати файл " + file + u" для зв'язку з сервером реєстру: " +
               u16(problem.detail);
    case TlsProblem::Kind::NotPem:
        return u"Файл " + file +
               u" для зв'язку з сервером реєстру не містить сертифіката чи ключа у форматі PEM";
    case TlsProblem::Kind::KeyExposed:
        return u"Ключ робочого місця " + file + u" доступний не лише його власникові (права " +
               u16(problem.detail) + u"); з таким ключем зв'язку з сервером реєстру немає: " +
               u"дозвольте його лише власникові (chmod 600 " + file +
               u") або, якщо ключ спільний для групи працівників, - лише читати групі " +
               u"(chown root:ГРУПА " + file + u" і chmod 640 " + file + u")";
    }
    return {};
}

} // namespace

namespace detail {

// What a QCoreApplication-less program (the command line) needs for the reports: Qt's texts
// that a report quotes are Ukrainian, as in the window.
std::unique_ptr<QCoreApplication> applicationIfNone()
{
    if (QCoreApplication::instance())
        return nullptr;
    static int argc = 1;
    static char name[] = "nakazy";
    static char* argv[] = {name, nullptr};
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    useUkrainianQtTexts(*application);
    return application;
}

Utf8RunOutcome utf8Outcome(const OutcomeView& view)
{
    return {view.value, view.p0, view.error, view.linkFailed, view.linkFailure};
}

// What the clerk is told of a failure.
LinkFailure kindOf(Failure failure)
{
    switch (failure) {
    case Failure::NoConnection:
    case Failure::Broken:
        return LinkFailure::serverUnreachable;
    case Failure::TimedOut:
        return LinkFailure::serverTimedOut;
    case Failure::ServerNotTrusted:
    case Failure::CertificateRefused:
        return LinkFailure::certificate;
    case Failure::Unreadable:
        break;
    }
    return LinkFailure::other;
}

} // namespace detail

using detail::kindOf;
using detail::utf8Outcome;

// Once a host of several answered, so much longer the hosts named before it that are still
// being tried may answer as the primary.
constexpr std::chrono::milliseconds kPrimaryGrace{1000};
// A host that did not answer is tried after the others for so long.
constexpr std::chrono::seconds kRememberSilent{30};

// A connection that the server closed while it was idle (its idle time-out, a restart) looks
// open until its socket is read: a look that waits for nothing takes the pending close in,
// so the run goes out on a new connection. Nothing had been sent on the old one, so nothing
// runs twice. Right after an answer (a listing's next run, a save's next write) the look is
// spared: the server's idle time-out is a second at least, and a run that meets a close in
// that moment is told as one whose connection broke.
bool RemoteEngine::State::reusableConnection()
{
    constexpr auto kJustAnswered = std::chrono::milliseconds(100);
    if (!socket || !socket->up())
        return false;
    if (Clock::now() - socket->lastReadAt() < kJustAnswered)
        return true;
    return socket->quiet();
}

// One address: the first of the configuration's. Several: connectToOneOf.
bool RemoteEngine::State::connect(const QDeadlineTimer& deadline, Failure& failure)
{
    if (settings.otherAddresses.empty())
        return connectTo(settings.address, deadline, failure);
    return connectToOneOf(deadline, failure);
}

// The configuration's addresses, those that did not answer lately after the others.
std::vector<ServerAddress> RemoteEngine::State::hostsInTurn() const
{
    std::vector<ServerAddress> hosts{settings.address};
    hosts.insert(hosts.end(), settings.otherAddresses.begin(), settings.otherAddresses.end());
    const Clock::time_point now = Clock::now();
    std::stable_partition(hosts.begin(), hosts.end(), [this, now](const ServerAddress& host) {
        const auto silent = silentUntil.find(addressText(host));
        return silent == silentUntil.end() || silent->second <= now;
    });
    return hosts;
}

// Several addresses (a register kept on two hosts): the first that answers as the primary,
// else the first that answers at all (a standby serves the reads and refuses the writes with
// its rule). The hosts are tried at once as HostAttempts makes connections, so that one that
// is down costs little; once one has answered, those still being tried have kPrimaryGrace to
// answer as the primary. A host that refuses this workstation's certificate ends the search:
// the other would refuse it too, or, not having the list yet, let in a certificate the office
// revoked. Only a new connection goes elsewhere: a run that was sent is never sent again.
bool RemoteEngine::State::connectToOneOf(const QDeadlineTimer& deadline, Failure& failure)
{
    const std::vector<ServerAddress> hosts = hostsInTurn();
    HostAttempts attempts(hosts);
    const Clock::time_point end =
        Clock::now() + std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
    const auto silent = [this](const ServerAddress& host) {
        silentUntil[addressText(host)] = Clock::now() + kRememberSilent;
    };
    refusedBy.clear();
    std::unique_ptr<TlsClient> answering;
    std::u16string answeringWhere;
    std::optional<Clock::time_point> graceEnds;
    std::optional<Failure> onTheWay; // the last failure after a connection was made
    bool primary = false;
    while (std::optional<HostAttempts::Connected> made =
               attempts.next(graceEnds ? std::min(*graceEnds, end) : end)) {
        const ServerAddress& host = hosts[made->host];
        const QDeadlineTimer share(deadline.remainingTime() / static_cast<qint64>(hosts.size()));
        const bool encrypted = connectTo(host, share, failure, std::move(made->socket));
        const std::optional<std::string> role =
            encrypted ? askRole(share) : std::optional<std::string>();
        // With TLS 1.3 a certificate refused inside the handshake is told on the first read.
        if (encrypted && !role && !alert.isEmpty())
            failure = Failure::CertificateRefused;
        if (failure == Failure::CertificateRefused || !refusedBy.empty())
            break;
        if (!role) {
            onTheWay = failure = !encrypted           ? failure
                                 : share.hasExpired() ? Failure::TimedOut
                                                      : Failure::Broken;
            silent(host);
            continue;
        }
        silentUntil.erase(addressText(host));
        if ((primary = *role == "primary"))
            break;
        if (!answering) {
            answering = std::move(socket);
            answeringWhere = where;
            graceEnds = Clock::now() + kPrimaryGrace;
        }
        drop();
    }
    counts.hostsTried += attempts.started();
    for (std::size_t k = 0; k < hosts.size(); ++k)
        if (attempts.triedInVain(k))
            silent(hosts[k]);
    if (failure == Failure::CertificateRefused || !refusedBy.empty()) {
        failure = Failure::CertificateRefused;
        return false;
    }
    if (primary)
        return true;
    if (answering) {
        drop();
        socket = std::move(answering);
        where = answeringWhere;
        return true;
    }
    if (onTheWay) {
        failure = *onTheWay;
        return false;
    }
    // No host took the connection: the first one's reason.
    drop();
    failure = Clock::now() >= end ? Failure::TimedOut : Failure::NoConnection;
    where = u16(addressText(hosts.front()));
    connectProblem = attempts.problemOf(0);
    return false;
}

// The register's role where the connection goes ($$ROLE^NAKAZY()); nothing when it did not
// answer. Its answer is not the batch's: no run of the workstation's was asked.
std::optional<std::string> RemoteEngine::State::askRole(const QDeadlineTimer& deadline)
{
    std::string asked;
    appendRequestPayload(asked, "$$ROLE^NAKAZY()", "");
    std::string answer;
    if (!writeFrame(*socket, asked, deadline) ||
        readFrame(*socket, answer, deadline) != FrameRead::Frame)
        return std::nullopt;
    ++counts.roundTrips;
    const std::optional<AnswerView> read = readAnswer(answer);
    // The server's gate refused this workstation: its own words are the clerk's report.
    if (read && read->asked.linkFailed && read->asked.linkFailure == LinkFailure::certificate)
        refusedBy = u16(std::string(read->asked.error));
    if (!read || !read->asked.error.empty() || read->asked.linkFailed)
        return std::nullopt;
    return std::string(read->asked.value);
}

// A new connection to `address` on its way. `connected`: a connection to `address` made
// already (HostAttempts), to be encrypted.
void RemoteEngine::State::beginConnection(const ServerAddress& address, UniqueFd connected)
{
    drop();
    where = u16(addressText(address));
    socket = std::make_unique<TlsClient>(tls);
    alert.clear();
    serverUntrustedBy.clear();
    // With TLS 1.3 the workstation's handshake is over before the server has checked the
    // workstation's certificate: a refusal arrives as an alert on the first read.
    socket->onFatalAlert([this](const QString& text) { alert = text; });
    ++counts.connections;
    if (connected)
        socket->begin(std::move(connected), address.host);
    else
        socket->begin(address.host, address.port);
}

bool RemoteEngine::State::connectTo(const ServerAddress& address, const QDeadlineTimer& deadline,
                                    Failure& failure, UniqueFd connected)
{
    beginConnection(address, std::move(connected));
    switch (socket->finish(deadline)) {
    case TlsClient::Connected::Yes:
        return true;
    case TlsClient::Connected::InProgress:
    case TlsClient::Connected::TimedOut:
        failure = Failure::TimedOut;
        break;
    case TlsClient::Connected::NoConnection:
        failure = Failure::NoConnection;
        break;
    case TlsClient::Connected::ServerNotTrusted:
        serverUntrustedBy = socket->untrustedBecause();
        failure = Failure::ServerNotTrusted;
        break;
    case TlsClient::Connected::AlertReceived:
        failure = Failure::CertificateRefused;
        break;
    case TlsClient::Connected::Broken:
        failure = Failure::Broken;
        break;
    }
    return false;
}

std::u16string RemoteEngine::State::report(Failure failure, bool sent) const
{
    const std::u16string unknown =
        sent ? u"; чи виконано останній запит, невідомо (повторіть його, перевіривши наслідок)"
             : u"";
    const std::u16string reason = socket ? u16(socket->errorText()) : u16(connectProblem);
    switch (failure) {
    case Failure::NoConnection:
        return u"Немає з'єднання з сервером реєстру " + where + u": " + reason;
    case Failure::TimedOut:
        return u"Сервер реєстру " + where + u" не відповів за " +
               u16(std::to_string(runDeadline.count() / 1000)) + u" с" + unknown;
    case Failure::ServerNotTrusted:
        return u"Сервер " + where +
               u" не довів, що він сервер реєстру установи: його сертифікат не прийнято (" +
               u16(serverUntrustedBy) + u")";
    case Failure::CertificateRefused:
        if (!refusedBy.empty())
            return refusedBy;
        return u"Сервер реєстру " + where + u" не прийняв сертифікат цього робочого місця (" +
               u16(alert) + u"); жодного запиту не виконано";
    case Failure::Broken:
        return u"Зв'язок із сервером реєстру " + where + u" обірвався (" + reason + u")" + unknown;
    case Failure::Unreadable:
        return u"Сервер реєстру " + where + u" дав відповідь, якої не прочитати" + unknown;
    }
    return {};
}

// How a read that brought no frame ended.
Failure RemoteEngine::State::failureOf(FrameRead read) const
{
    switch (read) {
    case FrameRead::TimedOut:
        return Failure::TimedOut;
    case FrameRead::Closed:
        return alert.isEmpty() ? Failure::Broken : Failure::CertificateRefused;
    default:
        break;
    }
    return Failure::Unreadable;
}

RemoteEngine::RemoteEngine(ServerSettings settings, std::chrono::milliseconds runDeadline)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.settings = std::move(settings);
    s.where = u16(addressText(s.settings.address));
    s.runDeadline = runDeadline;
    s.tls = ClientTls(s.settings.tls);
}

RemoteEngine::~RemoteEngine()
{
    state_->drop();
}

const RemoteEngine::Counts& RemoteEngine::counts() const
{
    return state_->counts;
}

RunOutcome RemoteEngine::run(std::u16string_view code, std::u16string_view p0)
{
    return runThroughUtf8(code, p0);
}

Utf8RunOutcome RemoteEngine::State::failed(const std::u16string& report,
                                           std::optional<LinkFailure> kind, std::string_view p0)
{
    failureReport = toUtf8(report);
    return Utf8RunOutcome{
        {}, p0, failureReport, kind.has_value(), kind.value_or(LinkFailure::other)};
}

// A run that needs no server: TLS files that cannot be used, or a run the server made ahead.
std::optional<Utf8RunOutcome> RemoteEngine::State::answerAtOnce(std::string_view code,
                                                                std::string_view p0)
{
    if (tls.problem.kind != TlsProblem::Kind::None)
        return failed(tlsProblemReport(tls.problem), LinkFailure::certificate, p0);
    if (std::optional<OutcomeView> served = batch.serveView(code, p0, AnswerBatch::Clock::now())) {
        ++counts.fromBatch;
        return utf8Outcome(*served);
    }
    return std::nullopt;
}

std::optional<Utf8RunOutcome> RemoteEngine::runAtOnce(std::string_view code, std::string_view p0)
{
    std::optional<Utf8RunOutcome> outcome = state_->answerAtOnce(code, p0);
    if (outcome)
        ++state_->counts.runs;
    return outcome;
}

Utf8RunOutcome RemoteEngine::runUtf8(std::string_view code, std::string_view p0)
{
    State& s = *state_;
    ++s.counts.runs;
    const auto failed = [&s, p0](const std::u16string& report, std::optional<LinkFailure> kind) {
        return s.failed(report, kind, p0);
    };
    if (std::optional<Utf8RunOutcome> outcome = s.answerAtOnce(code, p0))
        return *outcome;
    s.request.clear();
    appendRequestPayload(s.request, code, p0);
    if (s.request.size() > kMaxFramePayload)
        return failed(u"Текст коду разом із P0 довший за 2 МіБ: сервер реєстру його не прийме",
                      std::nullopt);

    const QDeadlineTimer deadline(s.runDeadline.count());
    Failure failure = Failure::Broken;
    if (!s.reusableConnection() && !s.connect(deadline, failure)) {
        const std::u16string report = s.report(failure, false);
        s.drop();
        return failed(report, kindOf(failure));
    }
    if (!writeFrame(*s.socket, s.request, deadline)) {
        failure = deadline.hasExpired() ? Failure::TimedOut : Failure::Broken;
        const std::u16string report = s.report(failure, true);
        s.drop();
        return failed(report, kindOf(failure));
    }
    const FrameRead read = readFrame(*s.socket, s.payload, deadline);
    if (read != FrameRead::Frame) {
        failure = s.failureOf(read);
        const std::u16string report = s.report(failure, failure != Failure::CertificateRefused);
        s.drop();
        return failed(report, kindOf(failure));
    }
    ++s.counts.roundTrips;
    // The views point into the answer the batch keeps, until the next answer replaces it.
    std::optional<OutcomeView> outcome =
        s.batch.takeAnswerView(std::exchange(s.payload, {}), AnswerBatch::Clock::now());
    if (!outcome) {
        const std::u16string report = s.report(Failure::Unreadable, true);
        s.drop();
        return failed(report, kindOf(Failure::Unreadable));
    }
    return utf8Outcome(*outcome);
}

// Each address is tried on a connection of its own, all at once, until one of them is no
// longer silent. A silent server (stopped, or too busy to take a connection) is waited for as
// long as it takes: its connection is in the kernel's queue, and the handshake goes on once
// the server does. Between the waits, each of kStep at most, the caller is asked whether to
// stop.
bool RemoteEngine::awaitServer(const std::function<bool()>& stopped)
{
    constexpr std::chrono::milliseconds kStep{100};
    State& s = *state_;
    std::vector<ServerAddress> addresses{s.settings.address};
    addresses.insert(addresses.end(), s.settings.otherAddresses.begin(),
                     s.settings.otherAddresses.end());
    std::vector<std::unique_ptr<TlsClient>> tried;
    std::vector<TlsClient*> waited;
    for (const ServerAddress& address : addresses) {
        s.beginConnection(address);
        waited.push_back(s.socket.get());
        tried.push_back(std::move(s.socket));
    }
    const std::optional<std::size_t> answered =
        finishFirst(waited, QDeadlineTimer(QDeadlineTimer::Forever), stopped, kStep);
    if (!answered)
        return false;
    // Refused, broken, a certificate not accepted, or a connection that works.
    const std::size_t k = *answered;
    s.socket = std::move(tried[k]);
    const bool works = s.socket->outcome() == TlsClient::Connected::Yes;
    // A connection that works is the next run's when it can only go there; the choice among
    // several addresses is the next run's own (connect).
    if (!works || addresses.size() > 1)
        s.drop();
    else
        s.where = u16(addressText(addresses[k]));
    if (works)
        s.silentUntil.erase(addressText(addresses[k])); // it answers: no longer tried last
    return true;
}

void RemoteEngine::closeConnection()
{
    state_->drop();
}

std::u16string RemoteEngine::serverName() const
{
    return state_->where;
}

std::chrono::milliseconds RemoteEngine::runDeadline() const
{
    return state_->runDeadline;
}

bool RemoteEngine::namesSeveralHosts() const
{
    return !state_->settings.otherAddresses.empty();
}

} // namespace nakazy::remote
