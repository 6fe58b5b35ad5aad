// nakazy-cli: the register of orders from the command line, over the same register calls as
// the desktop program. `nakazy-cli --help` says how it is used.
#include "Command.h"
#include "Run.h"

#include <iostream>
#include <variant>

int main(int argc, char** argv)
{
    using namespace nakazy::cli;
    const auto parsed = parseCommand(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::cerr << error->message << "\n\n" << usageText();
        return kExitUsageOrLink;
    }
    const int status =
        runCommand(std::get<Command>(parsed), &nakazy::ServerLink::shared, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
