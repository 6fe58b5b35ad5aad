#pragma once

#include <string>

// The desktop program's command line: --help, --version and Qt's own options, read before Qt
// starts, so that help, the version and a usage error need no display.
namespace nakazy {

struct DesktopArguments
{
    enum class Request
    {
        Run,
        Help,
        Version,
        UsageError
    };
    Request request = Request::Run;
    std::string problem; // UsageError: what is wrong
};

DesktopArguments readDesktopArguments(int argc, char** argv);

// The help text (--help).
const char* desktopHelpText();

inline constexpr const char* kDesktopUsageLine = "nakazy [ПАРАМЕТРИ Qt]";

} // namespace nakazy
