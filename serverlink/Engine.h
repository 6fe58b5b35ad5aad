#pragma once

#include "LinkFailure.h"

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nakazy {

// What one run of M code hands back.
struct RunOutcome
{
    std::u16string value; // the expression's value; "" when the run failed
    std::u16string p0;    // the parameter slot as the code left it
    std::u16string error; // the run's error report; "" when there was none
    // The register itself could not be used (it cannot be reached, opened or written, or the
    // engine did not start): a failure of the link, not an error of the code.
    bool linkFailed = false;
    // When linkFailed: what kind of failure it was (the windows tell a clerk by it).
    LinkFailure linkFailure = LinkFailure::other;
};

// The same on UTF-8 texts: views into the engine's own buffers, or into the P0 the run was
// given, which hold until the engine's next run.
struct Utf8RunOutcome
{
    std::string_view value;
    std::string_view p0;
    std::string_view error;
    bool linkFailed = false;
    LinkFailure linkFailure = LinkFailure::other;
};

// One run of several made in order (Engine::runInOrder), its texts UTF-8.
struct Utf8Run
{
    std::string_view code;
    std::string_view p0;
};

// A run's outcome kept in texts of its own, so that it outlasts the runs made after it.
struct KeptRunOutcome
{
    std::string value, p0, error;
    bool linkFailed = false;
    LinkFailure linkFailure = LinkFailure::other;

    static KeptRunOutcome of(const Utf8RunOutcome& outcome);
    Utf8RunOutcome view() const { return {value, p0, error, linkFailed, linkFailure}; }
};

// Whether the runs in order go on after a run that ended so.
using GoesOn = std::function<bool(const Utf8RunOutcome&)>;

// The M server behind the link: evaluates one M expression with P0 passed by reference.
// Kept to one run so that a remote engine can stand behind the same link later.
// A failure of the engine itself (it cannot start, the database cannot be opened) is a run
// that failed: an empty value, a report that says what is wrong, linkFailed set and its kind.
class Engine
{
public:
    virtual ~Engine() = default;
    virtual RunOutcome run(std::u16string_view code, std::u16string_view p0) = 0;

    // What the engine's start found worth telling the user once (the register was recovered
    // after a crash, its journal is off, its files are open to others), as sentences joined by
    // a space; "" when nothing.
    virtual std::u16string startNotice() const { return {}; }

    // The same run on UTF-8 texts, as the link makes it. An engine that works on UTF-8 itself
    // overrides it, so that a text on its way through (P0 from one run to the next, a record
    // on its way to a list) is never converted; by default the texts are converted for run().
    virtual Utf8RunOutcome runUtf8(std::string_view code, std::string_view p0);

    // Several runs in order, each with its own P0 (not the one the run before it left), as
    // runUtf8 would make them one after another, up to the first whose outcome `goesOn` does
    // not take: the outcomes of the runs made, that one the last. A run after it is not made
    // (its outcome would tell nothing the caller reads). An engine on a server overrides it to
    // send the runs at once and take their answers in turn; the server may then have made the
    // runs after the one that stopped, which the register's own rules must make harmless.
    virtual std::vector<KeptRunOutcome> runInOrder(std::span<const Utf8Run> runs,
                                                   const GoesOn& goesOn);

    // Drops the runs the engine made ahead of being asked (RunsAhead.h), so that the next run
    // is made afresh whatever it is; an engine that makes none does nothing.
    virtual void dropRunsAhead() {}

    // Whether a run may wait on a register server over the network, for as long as the server
    // takes to answer (ServerEngine); an engine in this process answers when its own work is
    // done.
    virtual bool waitsOnServer() const { return false; }

    // Waits, until `until` at the latest, for a host of the pair to answer as the primary, so
    // that the next run goes there: true once one does. A save refused for want of a primary
    // goes again once it is true (writeOrderCard). An engine that reaches one register only
    // (this process's, one server's) has none to wait for: false at once.
    virtual bool awaitPrimary(std::chrono::steady_clock::time_point until);

protected:
    // run() for an engine that overrides runUtf8: the texts converted once each way.
    RunOutcome runThroughUtf8(std::u16string_view code, std::u16string_view p0);

private:
    std::string value_, p0_, error_; // the answer of the default runUtf8
    std::string code8_, p0in8_;      // the texts of runThroughUtf8
};

// An engine whose runs go to a register server over the network: what a caller that makes
// the runs on a thread of its own needs besides them, so that nobody waits on a server that
// does not answer. Each of these, like a run, is called by one thread at a time.
class ServerEngine : public Engine
{
public:
    bool waitsOnServer() const override { return true; }

    // The run when the engine can answer it from what it holds (the runs the server made
    // ahead), without waiting on the server: the answer runUtf8 would give; nothing when the
    // run has to go to the server.
    virtual std::optional<Utf8RunOutcome> runAtOnce(std::string_view code, std::string_view p0) = 0;

    // Connects anew and waits until the server answers at all: its handshake ends, or the
    // connection is refused or breaks; true then. False when `stopped`, asked every few tenths
    // of a second, says so first. Sends no run; a connection that works is kept for the next.
    virtual bool awaitServer(const std::function<bool()>& stopped) = 0;

    // Closes the connection kept between runs: called on the thread that made the runs,
    // before that thread ends.
    virtual void closeConnection() = 0;

    // The server the last run went to, as a clerk's report names it ("localhost:4242"), and
    // how long a run waits for its answer.
    virtual std::u16string serverName() const = 0;
    virtual std::chrono::milliseconds runDeadline() const = 0;

    // Whether the engine names several hosts (a pair) and connects to the one that answers as
    // the primary when one does.
    virtual bool namesSeveralHosts() const { return false; }

    // With several hosts: a new connection every kPrimaryLookEvery, each asking the register's
    // role, until one goes to the primary or `until` has come. The one that did is kept.
    bool awaitPrimary(std::chrono::steady_clock::time_point until) override;
    static constexpr std::chrono::milliseconds kPrimaryLookEvery{200};
};

} // namespace nakazy
