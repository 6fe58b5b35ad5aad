// nakazy-makeregister [--group GROUP] FOLDER: makes an empty register (global directory,
// database, journal) in FOLDER, as the program does on first use; prints the global
// directory's absolute path. The register is its owner's alone (folder 0700, files 0600), or with
// --group shared by the members of GROUP (folder 2770, files 660 of that group).
#include "app/usage/Usage.h"
#include "log/Log.h"
#include "register/Opening.h"
#include "wire/CommandLine.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

namespace {

constexpr const char* kProgram = "nakazy-makeregister";
constexpr const char* kUsageLine = "nakazy-makeregister [--group ГРУПА] ТЕКА";

// The exit codes listed here must agree with what main returns. The text ends with its own
// newline, so main adds one only after the version line.
constexpr const char* kHelp = R"(Використання: nakazy-makeregister [--group ГРУПА] ТЕКА
Створює в ТЕЦІ порожній реєстр наказів - каталог глобалів nakazy.gld, базу nakazy.dat,
записи якої вміщують до 1 МіБ, і журнал nakazy.mjl, - як це робить nakazy за першого
використання, і виводить абсолютний шлях до каталогу глобалів: його називає змінна gtmgbldir.
Те, що в ТЕЦІ вже є, лишається як було; наявна база не створюється наново.
Реєстр належить лише власникові (тека 0700, файли 0600).

  --group ГРУПА   реєстр спільний для членів ГРУПИ (тека 2770, файли 660 цієї групи)
  --help          ця довідка (нічого не створює)
  --version       версія програми

Коди виходу:
  0  реєстр у ТЕЦІ є
  1  не вдалося створити (звіт - у стандартному потоці помилок)
  2  помилка використання
)";

// What the command line asks for: the help, the version, or a register to make.
enum class Asked
{
    Help,
    Version,
};
struct MakeRegister
{
    std::string folder;
    nakazy::RegisterSharing sharing;
};
struct UsageError
{
    std::string problem;
};

// Only group takes a value, which lets problemOf name the group whenever a value is missing.
constexpr nakazy::options::Option kOptions[] = {{"group", true}, {"help", false, 'h'}, {"version"}};

UsageError problemOf(const nakazy::options::Problem& problem)
{
    switch (problem.kind) {
    case nakazy::options::Problem::Kind::MissingValue:
        return {"Не вказано групу."};
    case nakazy::options::Problem::Kind::Twice:
        return {problem.message()};
    case nakazy::options::Problem::Kind::Unknown:
    case nakazy::options::Problem::Kind::UnexpectedValue:
        // Both kinds leave the switch for the general sentence below, which quotes the argument as
        // the parser reports it.
        break;
    }
    return {"Невідомий параметр «" + problem.argument + "»."};
}

// Checks run in a fixed order and the first failure is the one reported: the parser's own problem,
// then help or version, then the group, then the folder. Nothing on disk is touched here.
std::variant<Asked, MakeRegister, UsageError>
readArguments(const std::vector<std::string>& arguments)
{
    auto parsed = nakazy::options::parseCommandLine(kOptions, arguments);
    if (const auto* problem = std::get_if<nakazy::options::Problem>(&parsed))
        return problemOf(*problem);
    const nakazy::options::CommandLine& line = std::get<nakazy::options::CommandLine>(parsed);
    // Looked for before the folder is required, so --help alone is not answered with a complaint
    // about a missing folder.
    for (const char* alone : {"help", "version"})
        if (const nakazy::options::Given* asked = line.find(alone)) {
            // Both other options and operands count as company: --help --version gives two options
            // and is refused under the spelling of --help, because help is looked for first.
            if (line.options.size() != 1 || !line.operands.empty())
                return UsageError{"Параметр " + asked->spelling + " вживається без інших."};
            return asked->name == "help" ? Asked::Help : Asked::Version;
        }
    MakeRegister make;
    if (const nakazy::options::Given* group = line.find("group")) {
        // A group given as an empty string gets the same sentence as one with no value, and never
        // reaches ensureRegister. Without the option, sharing keeps its default.
        if (group->value.empty())
            return UsageError{"Не вказано групу."};
        make.sharing.group = group->value;
    }
    if (line.operands.empty())
        return UsageError{"Не вказано теку."};
    if (line.operands.size() > 1)
        return UsageError{"Очікується лише одна тека."};
    make.folder = line.operands.front();
    // A folder whose name begins with a dash is refused as an unknown parameter; written as
    // ./-name it passes, since the first character is then a dot.
    if (make.folder.starts_with('-'))
        return UsageError{"Невідомий параметр «" + make.folder + "»."};
    return make;
}

} // namespace

int main(int argc, char** argv)
{
    nakazy::setLogProgram("nakazy-makeregister");
    const auto asked = readArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* error = std::get_if<UsageError>(&asked)) {
        std::cerr << nakazy::usageErrorText(kProgram, error->problem, kUsageLine);
        return nakazy::kExitUsage;
    }
    // Help and version return before ensureRegister is called, so neither makes a register.
    if (const auto* program = std::get_if<Asked>(&asked)) {
        std::cout << (*program == Asked::Help ? std::string(kHelp)
                                              : nakazy::versionLine(kProgram) + "\n");
        return 0;
    }
    const MakeRegister& make = std::get<MakeRegister>(asked);
    // On failure the reason goes to standard error and standard output stays empty, so a script
    // capturing the path gets either a path with status 0 or nothing with status 1.
    if (const nakazy::Status made = nakazy::ensureRegister(make.folder, make.sharing); !made) {
        std::cerr << made.why() << '\n';
        return 1;
    }
    // Absolute, as gtmgbldir must be to name the same register from any folder.
    std::cout << nakazy::globalDirectoryIn(
                     std::filesystem::absolute(make.folder).lexically_normal())
              << '\n';
    return 0;
}
