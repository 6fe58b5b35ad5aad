// nakazy-cli: the register of orders from the command line, over the same register calls as
// the desktop program. `nakazy-cli --help` says how it is used.
#include "Command.h"
#include "Place.h"
#include "Run.h"
#include "StopOnSignal.h"
#include "app/engine/OpenEngine.h"
#include "log/Log.h"
#include "serverlink/Utf16.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <variant>

namespace {

int runCli(int argc, char** argv)
{
    nakazy::setLogProgram("nakazy-cli");
    using namespace nakazy::cli;
    // The output goes through the stream's own buffer: a listing prints line by line.
    std::ios::sync_with_stdio(false);
    prepareStopOnSignal();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = parseCommand(arguments);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::cerr << nakazy::usageErrorText("nakazy-cli", error->message, kUsageLine);
        return kExitUsage;
    }
    Command& command = std::get<Command>(parsed);
    if (const int status = takeRegister(command, arguments, std::cerr); status != kExitDone)
        return status;
    // The register is opened only for a command that needs it.
    std::unique_ptr<nakazy::ServerLink> link;
    const nakazy::LinkAccess access = [&link, &command]() -> nakazy::ServerLink& {
        if (!link) {
            link = std::make_unique<nakazy::ServerLink>(
                nakazy::openRegisterEngine(command.verb->making));
            stopOnSignal(); // GT.M has started and put its own handlers in place
            if (const std::u16string notice = link->startNotice(); !notice.empty())
                std::cerr << nakazy::toUtf8(notice) << '\n';
        }
        return *link;
    };
    const int status = runCommand(command, access, std::cout, std::cerr);
    std::cout.flush();
    return status;
}

} // namespace

// A file the command could not reach is told in a sentence, never as an abort.
int main(int argc, char** argv)
{
    try {
        return runCli(argc, argv);
    } catch (const std::filesystem::filesystem_error& error) {
        std::cerr << "Не вдалося дістатися до " << error.path1().string() << ": "
                  << error.code().message() << ".\n";
        return nakazy::cli::kExitRegister;
    }
}
