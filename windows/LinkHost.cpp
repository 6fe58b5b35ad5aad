#include "LinkHost.h"

#include "WaitingEngine.h"

namespace nakazy {

LinkHost::LinkHost(std::shared_ptr<Engine> engine)
{
    if (auto server = std::dynamic_pointer_cast<ServerEngine>(engine))
        engine_ = waiting_ = std::make_shared<WaitingEngine>(std::move(server));
    else
        engine_ = std::move(engine);
}

bool LinkHost::serverSilent() const
{
    return waiting_ && waiting_->serverSilent();
}

LinkHost::~LinkHost()
{
    delete host_.data();
}

ServerLink& LinkHost::link()
{
    if (!host_) {
        host_ = new FCacheServer(engine_);
        // An unloading window is let go at once, though Qt deletes it a moment later.
        QObject::connect(host_, &FCacheServer::unloading, host_, [this] { host_.clear(); });
    }
    return host_->link();
}

LinkAccess LinkHost::access()
{
    return [this]() -> ServerLink& { return link(); };
}

} // namespace nakazy
