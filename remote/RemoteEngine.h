#pragma once

#include "serverlink/Engine.h"
#include "wire/ServerConfig.h"

#include <chrono>
#include <memory>
#include <string_view>

namespace nakazy::remote {

// The register on a register server (nakazy-server), over TLS with this workstation's
// certificate. Each run is one request and one answer on a connection kept between runs
// (several runs in order, a save's writes, go in one write, their answers read in turn);
// the server may answer a run together with the runs that predictably follow it (the rest of
// a listing, the fields of an order just tested), which are then served here while they are
// asked for exactly in turn.
//
// A run with no answer within the deadline, a refused certificate or a broken connection
// fails with a report that says so (linkFailed); the connection is dropped and the next run
// connects anew. A run is never sent twice: a write whose answer did not come may or may not
// have been made, and the report says that too.
//
// The engine keeps to the thread that makes its runs: its connection belongs to it.
class RemoteEngine final : public ServerEngine
{
public:
    static constexpr std::chrono::milliseconds kRunDeadline{10000};

    explicit RemoteEngine(ServerSettings settings,
                          std::chrono::milliseconds runDeadline = kRunDeadline);
    ~RemoteEngine() override;

    RunOutcome run(std::u16string_view code, std::u16string_view p0) override;
    // The engine's own path: a listing's runs come out of the answer as they arrived.
    Utf8RunOutcome runUtf8(std::string_view code, std::string_view p0) override;

    // The runs go in one write and their answers are read in turn (a save's five writes).
    std::vector<KeptRunOutcome> runInOrder(std::span<const Utf8Run> runs,
                                           const GoesOn& goesOn) override;

    std::optional<Utf8RunOutcome> runAtOnce(std::string_view code, std::string_view p0) override;
    bool awaitServer(const std::function<bool()>& stopped) override;
    void closeConnection() override;
    std::u16string serverName() const override;
    std::chrono::milliseconds runDeadline() const override;
    bool namesSeveralHosts() const override;

    // What the engine has done so far, for tests and benchmarks.
    struct Counts
    {
        long runs = 0;        // runs asked of the engine
        long roundTrips = 0;  // requests answered by the server
        long fromBatch = 0;   // runs served from runs the server made ahead
        long flights = 0;     // writes that sent several runs at once (runInOrder)
        long connections = 0; // connections begun
        long hostsTried = 0;  // of several hosts, connections tried (HostAttempts)
    };
    const Counts& counts() const;

    RemoteEngine(const RemoteEngine&) = delete;
    RemoteEngine& operator=(const RemoteEngine&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace nakazy::remote
