#include "Admin.h"

#include "Command.h"
#include "RegisterMaintenance.h"
#include "Run.h"

#include <functional>

namespace nakazy::cli {

namespace {

struct AdminVerb
{
    const char* name;
    std::size_t operands;
    std::function<MaintenanceOutcome(const std::string& operand)> run;
};

const AdminVerb kAdminVerbs[] = {
    {"backup", 1, [](const std::string& folder) { return backupRegister(folder); }},
    {"restore", 1, [](const std::string& folder) { return restoreRegister(folder); }},
    {"check", 0, [](const std::string&) { return checkRegister(); }},
    {"env", 0, [](const std::string&) { return registerEnvironment(); }},
};

int exitStatus(MaintenanceOutcome::Status status)
{
    switch (status) {
    case MaintenanceOutcome::Status::Done:
        return kExitDone;
    case MaintenanceOutcome::Status::Refused:
        return kExitRefused;
    case MaintenanceOutcome::Status::Failed:
        return kExitRegister;
    }
    return kExitRegister;
}

} // namespace

std::optional<int> runAdminCommand(const std::vector<std::string>& arguments, bool remote,
                                   std::ostream& out, std::ostream& err)
{
    if (arguments.empty())
        return std::nullopt;
    const AdminVerb* verb = nullptr;
    for (const AdminVerb& candidate : kAdminVerbs)
        if (arguments.front() == candidate.name)
            verb = &candidate;
    if (!verb)
        return std::nullopt;
    if (arguments.size() - 1 != verb->operands) {
        err << usageErrorText("nakazy-cli",
                              "Команда " + arguments.front() +
                                  " очікує аргументів: " + std::to_string(verb->operands) +
                                  ", а дано " + std::to_string(arguments.size() - 1) + ".",
                              kUsageLine);
        return kExitUsage;
    }
    if (verb->operands == 1 && arguments[1].empty()) {
        err << usageErrorText("nakazy-cli", "Назва теки не може бути порожньою.", kUsageLine);
        return kExitUsage;
    }
    if (remote) {
        err << "Команда " << verb->name
            << " працює лише на машині, де лежить реєстр: ця машина звертається до сервера "
               "реєстру, тож виконайте її на сервері.\n";
        return kExitRefused;
    }
    const MaintenanceOutcome outcome = verb->run(verb->operands ? arguments[1] : std::string());
    for (const std::string& notice : outcome.notices)
        err << notice << '\n';
    if (outcome.status == MaintenanceOutcome::Status::Done) {
        out << outcome.text;
        if (!outcome.text.empty() && outcome.text.back() != '\n')
            out << '\n';
    } else {
        err << outcome.text << '\n';
    }
    return exitStatus(outcome.status);
}

} // namespace nakazy::cli
