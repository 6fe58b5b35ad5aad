#pragma once

#include "FCacheServer.h"
#include "serverlink/ServerLink.h"

#include <QPointer>
#include <memory>

namespace nakazy {

class WaitingEngine;

// Keeps the program's server link in its hidden host window FCacheServer: the first use of
// the link makes the window and the link on the engine handed in, and after the window has
// unloaded itself the next use makes both anew, with fresh members. The host window goes
// when this object goes.
//
// An engine on a register server (ServerEngine) is run on a thread of its own (WaitingEngine),
// so that the windows never hang on a server that does not answer; it is used only through
// the link from then on.
class LinkHost
{
public:
    explicit LinkHost(std::shared_ptr<Engine> engine);
    ~LinkHost();

    // Whether the link holds its server for silent (WaitingEngine::serverSilent).
    bool serverSilent() const;

    ServerLink& link();
    // link(), as the windows reach it.
    LinkAccess access();

    // The host window, or nullptr while there is none.
    FCacheServer* hostWindow() const { return host_.data(); }

    LinkHost(const LinkHost&) = delete;
    LinkHost& operator=(const LinkHost&) = delete;

private:
    std::shared_ptr<WaitingEngine> waiting_;
    std::shared_ptr<Engine> engine_;
    QPointer<FCacheServer> host_;
};

} // namespace nakazy
