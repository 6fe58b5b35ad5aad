/*
 * Settles which of three engines the programs run on: the remote one, GT.M in this process, or one
 * that refuses every run with a stored report. A chosen register folder is tested first, so with
 * one chosen no server configuration is looked for.
 */
#include "OpenEngine.h"

#include "RemoteMaker.h"
#include "inprocess/GtmEngine.h"
#include "register/Opening.h"
#include "serverlink/Utf16.h"
#include "wire/ServerConfig.h"

namespace nakazy {

namespace {

// A register that cannot be had: every run fails with the report of why.
class UnusableRegister final : public Engine
{
public:
    explicit UnusableRegister(std::u16string report) : report_(std::move(report)) {}

    RunOutcome run(std::u16string_view, std::u16string_view p0) override
    {
        // p0 goes back as it came, beside the report.
        return RunOutcome{{}, std::u16string(p0), report_, true};
    }

private:
    std::u16string report_;
};

} // namespace

std::shared_ptr<Engine> openRegisterEngine(RegisterMaking making)
{
    if (!registerFolderChosen())
        if (const std::optional<remote::ServerConfig> server = remote::findServerConfig()) {
            // Once a configuration is found, every path below returns, so a server that cannot be
            // used never falls back to the local register.
            if (!server->settings)
                return std::make_shared<UnusableRegister>(fromUtf8(server->report));
            std::string report;
            if (auto remote = makeRemoteEngine(*server->settings, report))
                return remote;
            return std::make_shared<UnusableRegister>(fromUtf8(report));
        }
    return std::make_shared<GtmEngine>(openLocalRegister(making));
}

bool registerIsRemote()
{
    return !registerFolderChosen() && remote::findServerConfig().has_value();
}

} // namespace nakazy
