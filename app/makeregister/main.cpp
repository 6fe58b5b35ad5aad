// nakazy-makeregister [--group GROUP] FOLDER: makes an empty register (global directory,
// database, journal) in FOLDER, as the program does on first use; prints the global
// directory's absolute path. The register is its owner's alone (folder 0700, files 0600), or with
// --group shared by the members of GROUP (folder 2770, files 660 of that group).
#include "app/usage/Usage.h"
#include "log/Log.h"
#include "register/Opening.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "nakazy-makeregister";
constexpr const char* kUsageLine = "nakazy-makeregister [--group ГРУПА] ТЕКА";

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

int usageError(const std::string& problem)
{
    std::cerr << nakazy::usageErrorText(kProgram, problem, kUsageLine);
    return nakazy::kExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    nakazy::setLogProgram("nakazy-makeregister");
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string first = arguments.empty() ? "" : arguments[0];
    if (arguments.size() == 1 && (first == "--help" || first == "-h")) {
        std::cout << kHelp;
        return 0;
    }
    if (arguments.size() == 1 && first == "--version") {
        std::cout << nakazy::versionLine(kProgram) << '\n';
        return 0;
    }
    nakazy::RegisterSharing sharing;
    std::size_t next = 0;
    if (first == "--group") {
        if (arguments.size() < 2 || arguments[1].empty())
            return usageError("Не вказано групу.");
        sharing.group = arguments[1];
        next = 2;
    }
    if (arguments.size() <= next)
        return usageError("Не вказано теку.");
    if (arguments.size() > next + 1)
        return usageError("Очікується лише одна тека.");
    const std::string& folder = arguments[next];
    if (folder.starts_with('-'))
        return usageError("Невідомий параметр «" + folder + "».");
    if (const nakazy::Status made = nakazy::ensureRegister(folder, sharing); !made) {
        std::cerr << made.why() << '\n';
        return 1;
    }
    // Absolute, as gtmgbldir must be to name the same register from any folder.
    std::cout << nakazy::globalDirectoryIn(std::filesystem::absolute(folder).lexically_normal())
              << '\n';
    return 0;
}
