/*
 * Constructs the remote engine directly, so the report stays untouched and the result is never
 * null.
 */
#include "RemoteMaker.h"
#include "remote/RemoteEngine.h"

namespace nakazy {

std::shared_ptr<Engine> makeRemoteEngine(const remote::ServerSettings& settings, std::string&)
{
    return std::make_shared<remote::RemoteEngine>(settings);
}

} // namespace nakazy
