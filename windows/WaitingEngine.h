#pragma once

#include "serverlink/Engine.h"

#include <memory>
#include <string>

namespace nakazy {

// The windows' engine on a register server: the runs of a ServerEngine are made on a thread
// of their own, and the GUI thread waits for each through ServerWait, so that a server that
// does not answer never holds the windows; several runs in order (runInOrder) go there as one. A
// run the engine can answer from what it holds (the runs the server made ahead) is made at once on
// the caller's thread; the two threads never use the engine at the same time.
//
// A run the server did not answer in time (serverTimedOut) makes the link hold the server for
// silent: every run after it fails at once, with the same kind of failure and a report that
// says it was not sent, while the link's thread waits in the background for the server to
// answer at all (ServerEngine::awaitServer). The first run after that goes to the server.
class WaitingEngine final : public Engine
{
public:
    // How long a run may take before the GUI thread turns its event loop while it waits.
    static constexpr int kQuietWaitMs = 30;

    explicit WaitingEngine(std::shared_ptr<ServerEngine> engine);
    ~WaitingEngine() override;

    RunOutcome run(std::u16string_view code, std::u16string_view p0) override;
    Utf8RunOutcome runUtf8(std::string_view code, std::string_view p0) override;
    std::vector<KeptRunOutcome> runInOrder(std::span<const Utf8Run> runs,
                                           const GoesOn& goesOn) override;
    std::u16string startNotice() const override { return engine_->startNotice(); }
    bool waitsOnServer() const override { return true; }
    bool awaitPrimary(std::chrono::steady_clock::time_point until) override;

    // Whether the server is held for silent: runs fail at once until it answers again.
    bool serverSilent() const;

    WaitingEngine(const WaitingEngine&) = delete;
    WaitingEngine& operator=(const WaitingEngine&) = delete;

private:
    class LinkThread;

    Utf8RunOutcome runOnLinkThread(std::string_view code, std::string_view p0);
    std::u16string awaitedText() const;
    void awaitLinkThread(const std::u16string& awaited);
    void holdServerForSilent();

    std::shared_ptr<ServerEngine> engine_;
    std::unique_ptr<LinkThread> thread_;
    bool silent_ = false;
    std::string silenceReport_;
};

} // namespace nakazy
