// nakazy-makeregister FOLDER: makes an empty register (global directory, database, journal)
// in FOLDER, as the program does on first use; prints the global directory's path.
#include "RegisterFolder.h"
#include "Usage.h"

#include <iostream>
#include <string>

namespace {

constexpr const char* kProgram = "nakazy-makeregister";
constexpr const char* kUsageLine = "nakazy-makeregister ТЕКА";

constexpr const char* kHelp = R"(Використання: nakazy-makeregister ТЕКА
Створює в ТЕЦІ порожній реєстр наказів - каталог глобалів nakazy.gld, базу nakazy.dat,
записи якої вміщують до 1 МіБ, і журнал nakazy.mjl, - як це робить nakazy за першого
використання, і виводить шлях до каталогу глобалів: його називає змінна gtmgbldir.
Те, що в ТЕЦІ вже є, лишається як було; наявна база не створюється наново.

  --help      ця довідка (нічого не створює)
  --version   версія програми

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
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        std::cout << kHelp;
        return 0;
    }
    if (argc == 2 && first == "--version") {
        std::cout << nakazy::versionLine(kProgram) << '\n';
        return 0;
    }
    if (argc != 2)
        return usageError(argc < 2 ? "Не вказано теку." : "Очікується лише одна тека.");
    if (first.starts_with('-'))
        return usageError("Невідомий параметр «" + first + "».");
    if (const std::string report = nakazy::ensureRegister(first); !report.empty()) {
        std::cerr << report << '\n';
        return 1;
    }
    std::cout << nakazy::globalDirectoryIn(first) << '\n';
    return 0;
}
