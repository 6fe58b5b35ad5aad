// nakazy-server: the register of orders served to workstations over TLS with mutual
// certificates, one process per connection under one supervising process (daemon/). `nakazy-server
// --help` says how it is used.
#include "app/usage/Usage.h"
#include "daemon/ServerOptions.h"
#include "daemon/ServerStart.h"
#include "log/Log.h"

#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace {

// Descriptors 0 to 2 stay taken, so that no socket or database file becomes one of them.
void keepStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            open("/dev/null", O_RDWR);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace nakazy::remote;
    nakazy::setLogProgram("nakazy-server");
    keepStandardDescriptors();
    const ParsedOptions parsed =
        parseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (std::holds_alternative<ShowHelp>(parsed)) {
        std::cout << serverUsage();
        return 0;
    }
    if (std::holds_alternative<ShowVersion>(parsed)) {
        std::cout << nakazy::versionLine("nakazy-server") << "\n";
        return 0;
    }
    if (const auto* error = std::get_if<OptionsError>(&parsed)) {
        std::cerr << nakazy::usageErrorText("nakazy-server", error->message, kServerUsageLine);
        return nakazy::kExitUsage;
    }
    return runServer(std::get<ServerOptions>(parsed));
}
