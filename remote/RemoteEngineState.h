#pragma once

// The inside of RemoteEngine, for its own source files only.
#include "AnswerBatch.h"
#include "RemoteEngine.h"
#include "wire/FrameSocket.h"
#include "wire/TlsClient.h"

#include <QCoreApplication>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nakazy::remote {

namespace detail {

// How a run ended when it failed on the way.
enum class Failure
{
    NoConnection,
    TimedOut,
    ServerNotTrusted,
    CertificateRefused,
    Broken,
    Unreadable,
};

// What the clerk is told of a failure.
LinkFailure kindOf(Failure failure);

Utf8RunOutcome utf8Outcome(const OutcomeView& view);

// A QCoreApplication when the program has none (the command line), its Qt texts Ukrainian.
std::unique_ptr<QCoreApplication> applicationIfNone();

} // namespace detail

using detail::Failure;
using Clock = std::chrono::steady_clock;

struct RemoteEngine::State
{
    // First: the translations of Qt's texts need it.
    std::unique_ptr<QCoreApplication> ownApplication = detail::applicationIfNone();
    ServerSettings settings;
    std::u16string where;
    std::chrono::milliseconds runDeadline;
    ClientTls tls;
    std::unique_ptr<TlsClient> socket;
    QString alert;             // a fatal alert the server sent on this connection
    QString serverUntrustedBy; // why the server's certificate was not trusted
    AnswerBatch batch;
    Counts counts;
    std::string request;       // the request's payload
    std::string payload;       // the answer's, as it is read
    std::string failureReport; // the report of a run that failed here
    std::u16string refusedBy;  // the server's refusal of this workstation's certificate
    QString connectProblem;    // why no connection was made, when no socket was begun
    std::map<std::string, Clock::time_point> silentUntil; // hosts that did not answer lately

    void drop()
    {
        if (socket)
            socket->abort();
        socket.reset();
    }

    bool reusableConnection();
    bool connect(const QDeadlineTimer& deadline, Failure& failure);
    bool connectToOneOf(const QDeadlineTimer& deadline, Failure& failure);
    std::vector<ServerAddress> hostsInTurn() const;
    bool connectTo(const ServerAddress& address, const QDeadlineTimer& deadline, Failure& failure,
                   UniqueFd connected = {});
    void beginConnection(const ServerAddress& address, UniqueFd connected = {});
    std::optional<Utf8RunOutcome> answerAtOnce(std::string_view code, std::string_view p0);
    Utf8RunOutcome failed(const std::u16string& report, std::optional<LinkFailure> kind,
                          std::string_view p0);
    std::optional<std::string> askRole(const QDeadlineTimer& deadline);
    std::u16string report(Failure failure, bool sent) const;
    Failure failureOf(FrameRead read) const;
    std::optional<std::string> flightFrames(std::span<const Utf8Run> runs);
    std::vector<KeptRunOutcome> fly(const std::string& frames, std::span<const Utf8Run> runs,
                                    const GoesOn& goesOn);
    void takeAnswersLeft(std::size_t left);
};

} // namespace nakazy::remote
