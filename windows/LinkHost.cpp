#include "LinkHost.h"

namespace nakazy {

LinkHost::LinkHost(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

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
