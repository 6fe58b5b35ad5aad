#include "Command.h"

#include "Escapes.h"
#include "Utf16.h"

#include <optional>

namespace nakazy::cli {

namespace {

struct Verb
{
    const char* name;
    Command::Kind kind;
    std::size_t operands; // after the verb
};

constexpr Verb kVerbs[] = {
    {"years", Command::Kind::Years, 0},   {"current-year", Command::Kind::CurrentYear, 0},
    {"orders", Command::Kind::Orders, 1}, {"show", Command::Kind::Show, 2},
    {"write", Command::Kind::Write, 7},
};

const Verb* findVerb(const std::string& name)
{
    for (const Verb& verb : kVerbs)
        if (name == verb.name)
            return &verb;
    return nullptr;
}

std::optional<std::u16string> operand(const std::string& argument)
{
    return unescapeText(fromUtf8(argument));
}

} // namespace

std::variant<Command, UsageError> parseCommand(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return UsageError{"Не вказано команду."};
    const std::string& first = arguments.front();
    if (first == "--help" || first == "-h" || first == "--version") {
        if (arguments.size() != 1)
            return UsageError{"Після " + first + " нічого не очікується."};
        Command command;
        command.kind = first == "--version" ? Command::Kind::Version : Command::Kind::Help;
        return command;
    }
    const Verb* verb = findVerb(first);
    if (!verb && first.starts_with('-'))
        return UsageError{"Невідомий параметр «" + first + "»."};
    if (!verb)
        return UsageError{"Невідома команда «" + first + "»."};
    if (arguments.size() - 1 != verb->operands)
        return UsageError{"Команда " + first +
                          " очікує аргументів: " + std::to_string(verb->operands) + ", а дано " +
                          std::to_string(arguments.size() - 1) + "."};

    std::vector<std::u16string> operands;
    for (std::size_t k = 1; k < arguments.size(); ++k) {
        std::optional<std::u16string> text = operand(arguments[k]);
        if (!text)
            return UsageError{"Аргумент «" + arguments[k] +
                              "»: після «\\» допустимі лише \\, t, r або n."};
        operands.push_back(std::move(*text));
    }

    Command command;
    command.kind = verb->kind;
    if (!operands.empty())
        command.year = operands[0];
    if (operands.size() > 1)
        command.number = operands[1];
    for (std::size_t k = 2; k < operands.size(); ++k)
        command.texts[k - 2] = operands[k];
    if ((command.kind == Command::Kind::Show || command.kind == Command::Kind::Write) &&
        command.year.empty())
        return UsageError{"Виберіть рік: РІК не може бути порожнім."};
    return command;
}

const char* usageText()
{
    return R"(Використання: nakazy-cli КОМАНДА [АРГУМЕНТИ]
Реєстр наказів із командного рядка, через ті самі виклики реєстру, що й вікно nakazy.

  nakazy-cli years                 роки реєстру, по одному в рядку, у порядку сервера
  nakazy-cli current-year          поточний рік сервера
  nakazy-cli orders РІК            накази року, по одному в рядку: номер і п'ять текстів,
                                   розділені табуляцією
  nakazy-cli show РІК НОМЕР        п'ять рядків: тексти полів 0-4 наказу, як їх завантажує
                                   картка наказу (для непридатного номера - порожні рядки)
  nakazy-cli write РІК НОМЕР ТЕКСТ0 ТЕКСТ1 ТЕКСТ2 ТЕКСТ3 ТЕКСТ4
                                   записує поля 0-4 по одному; ТЕКСТ1 іде з кожним записом;
                                   зупиняється на першій відповіді 0 або не числі
  nakazy-cli --help | -h           ця довідка
  nakazy-cli --version             версія програми

Тексти у виводі пишуться в один рядок: \ як \\, табуляція як \t, CR як \r, LF як \n.
Ті самі послідовності \\ \t \r \n приймаються в аргументах РІК, НОМЕР і ТЕКСТ
(наприклад, 'рядок 1\r\nрядок 2'); будь-що інше після \ - помилка використання.
Для write РІК не порожній, а НОМЕР очищується від пробілів на початку й у кінці.
Рік, номер чи текст із символом "*" write не приймає і нічого не записує: параметр
запису вже не можна було б розрізати на частини.

Реєстр: той, що названо змінною середовища gtmgbldir; інакше простір імен USER у
$XDG_DATA_HOME/nakazy/USER (типово ~/.local/share/nakazy/USER), створений за першого
використання. Теки зі змінної gtmroutines переглядаються раніше за власні програми.

Коди виходу (звіт про помилку - у стандартному потоці помилок):
  0  виконано (write: остання відповідь сервера - 1)
  1  запис не прийнято: остання відповідь сервера не 1 або текст із "*"; також
     перелік, який сервер зупинив помилкою коду (years, orders)
  2  помилка використання: невідома команда чи параметр, не те число аргументів
  3  реєстр недосяжний або потребує відновлення: немає GT.M чи файлів програми,
     не відкривається каталог глобалів або база, база вимагає відновлення (REQRECOV)
)";
}

} // namespace nakazy::cli
