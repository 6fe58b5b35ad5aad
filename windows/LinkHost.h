#pragma once

#include "FCacheServer.h"
#include "serverlink/ServerLink.h"

#include <QPointer>
#include <memory>

namespace nakazy {

// Keeps the program's server link in its hidden host window FCacheServer: the first use of
// the link makes the window and the link on the engine handed in, and after the window has
// unloaded itself the next use makes both anew, with fresh members. The host window goes
// when this object goes.
class LinkHost
{
public:
    explicit LinkHost(std::shared_ptr<Engine> engine);
    ~LinkHost();

    ServerLink& link();
    // link(), as the windows reach it.
    LinkAccess access();

    // The host window, or nullptr while there is none.
    FCacheServer* hostWindow() const { return host_.data(); }

    LinkHost(const LinkHost&) = delete;
    LinkHost& operator=(const LinkHost&) = delete;

private:
    std::shared_ptr<Engine> engine_;
    QPointer<FCacheServer> host_;
};

} // namespace nakazy
