/*
 * Turns the program's arguments into a Command or a UsageError that says what is wrong, without
 * touching the register. Parsing goes in a fixed order: UTF-8 check, help and version, the
 * register options before the verb, the verb, its options, the count of operands, their values,
 * and last the limits on year and number. The table of verbs drives most of it: each row gives a
 * string of role letters, and an operand's place in that string decides which member of Command
 * receives it. The usage text at the end describes the same commands in words.
 */
#include "Command.h"

#include "Escapes.h"
#include "serverlink/Utf16.h"

#include <algorithm>
#include <optional>

namespace nakazy::cli {

namespace {

// What each operand of a verb is: Y year, N number, T text, F a file's or folder's path.
struct Verb
{
    const char* name;
    Command::Kind kind;
    const char* operands;             // the roles, in order
    std::size_t optional = 0;         // how many of the last ones may be left out
    const char* option = nullptr;     // the one option the verb takes
    // Must be set wherever `option` is, even if the roles stay the same: parseCommand builds a
    // string_view from it, which a null pointer does not allow.
    const char* withOption = nullptr; // the operands' roles when the option is given
};

// The export row reads: a year, then a file that may be left out; with --all, just the file.
// Delete keeps "YN" in both forms because --yes only confirms. The two F of replication serve for
// counting alone, since replicationCommand reads those words itself.
constexpr Verb kVerbs[] = {
    {"years", Command::Kind::Years, ""},
    {"current-year", Command::Kind::CurrentYear, ""},
    {"orders", Command::Kind::Orders, "Y"},
    {"show", Command::Kind::Show, "YN"},
    {"write", Command::Kind::Write, "YNTTTTT"},
    {"export", Command::Kind::Export, "YF", 1, "--all", "F"},
    {"import", Command::Kind::Import, "F"},
    {"delete", Command::Kind::Delete, "YN", 0, "--yes", "YN"},
    {"history", Command::Kind::History, "YN"},
    {"backup", Command::Kind::Backup, "F"},
    {"restore", Command::Kind::Restore, "F"},
    {"check", Command::Kind::Check, ""},
    {"env", Command::Kind::Env, ""},
    {"replication", Command::Kind::ReplicationStatus, "FF", 1},
    {"promote", Command::Kind::Promote, "", 0, "--yes", ""},
    {"rejoin", Command::Kind::Rejoin, ""},
    {"switchover", Command::Kind::Switchover, "", 0, "--yes", ""},
};

// Names match exactly, case included. nullptr means no such verb, which parseCommand words
// differently for something that begins with a dash.
const Verb* findVerb(const std::string& name)
{
    for (const Verb& verb : kVerbs)
        if (name == verb.name)
            return &verb;
    return nullptr;
}

// nullopt when a backslash is followed by a character that is no known escape. The argument must
// already have passed notUtf8, since it is converted before it is unescaped.
std::optional<std::u16string> operand(const std::string& argument)
{
    return unescapeText(fromUtf8(argument));
}

// The byte is unsigned so that both halves index the digits from 0 to 15: 0xC0 splits into 12 and
// 0 and gives "0xC0".
std::string hexByte(unsigned char byte)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {'0', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
}

// The first argument that is not UTF-8, said without printing its bytes.
std::optional<UsageError> notUtf8(const std::vector<std::string>& arguments)
{
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::size_t at = invalidUtf8At(arguments[k]);
        if (at == std::string::npos)
            continue;
        // Both positions are counted from 1 for the reader: a bad first byte in arguments[1] is
        // reported as argument 2, place 1. The byte is shown as hex because printing it raw would
        // put broken UTF-8 on the terminal.
        return UsageError{"Аргумент " + std::to_string(k + 1) + " не в UTF-8 (байт " +
                          hexByte(static_cast<unsigned char>(arguments[k][at])) + " на місці " +
                          std::to_string(at + 1) + "): тексти приймаються лише в UTF-8; " +
                          "перекодуйте їх, наприклад: iconv -f CP1251 -t UTF-8. Нічого не " +
                          "записано."};
    }
    return std::nullopt;
}

// Seven roles with none optional give "7"; two roles with one optional give the range from 1 to 2.
std::string operandCount(std::size_t roles, std::size_t optional)
{
    if (optional == 0)
        return std::to_string(roles);
    return "від " + std::to_string(roles - optional) + " до " + std::to_string(roles);
}

// Strips only the plain space, not tabs or line breaks. "  12 " has its first other character at 2
// and its last at 3, so 3 - 2 + 1 = 2 characters are kept. A text of blanks alone becomes empty.
std::u16string trimmedBlanks(std::u16string_view text)
{
    const std::size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos)
        return {};
    return std::u16string(text.substr(first, text.find_last_not_of(u' ') - first + 1));
}

// A year or number that the register cannot hold is a usage error with the reason.
std::optional<UsageError> unholdable(const Command& command, bool hasNumber)
{
    // The limit is in bytes of UTF-8, not in characters. A Cyrillic letter takes two, so under the
    // 255 bytes named in the usage text 127 such letters fit and 128 do not.
    if (toUtf8(command.year).size() > kLongestYearBytes)
        return UsageError{"РІК довший за " + std::to_string(kLongestYearBytes) +
                          " байтів UTF-8: такого ключа реєстр не вміщує."};
    if (!hasNumber)
        return std::nullopt;
    // For write the number is judged as it looks without its outer blanks, which the usage text
    // promises to drop. The trimmed copy serves this check only; command.number keeps what was
    // typed.
    const std::u16string number =
        command.kind == Command::Kind::Write ? trimmedBlanks(command.number) : command.number;
    const bool digits = isUsableNumber(number);
    // Only delete and history insist on digits here. Show and write let another number pass: show
    // is documented to print empty lines for it, and write has rules of its own for refusing a
    // record.
    if (!digits &&
        (command.kind == Command::Kind::Delete || command.kind == Command::Kind::History))
        return UsageError{"НОМЕР має складатися лише з цифр 0-9."};
    // Counts digits from the first that is not zero: "000123" is 6 - 3 = 3. For "000" the search
    // finds nothing, and the min keeps one zero, so the count is 1 rather than a wrapped value.
    const std::size_t significant =
        digits ? number.size() - std::min(number.size() - 1, number.find_first_not_of(u'0')) : 0;
    if (significant > kMostNumberDigits)
        return UsageError{"НОМЕР має понад " + std::to_string(kMostNumberDigits) +
                          " значущих цифр: реєстр не зберіг би його точно."};
    return std::nullopt;
}

// --register FOLDER or --server-config FILE (also as --NAME=VALUE) before the command, at most
// one of them; `at` is left at the command.
std::optional<UsageError> readRegisterOptions(const std::vector<std::string>& arguments,
                                              Command& command, std::size_t& at)
{
    for (; at < arguments.size(); ++at) {
        std::string name = arguments[at];
        std::optional<std::string> value;
        // Splits at the first equals sign only, so --register=a=b names the folder "a=b". A word
        // without leading dashes is left whole, since it may be the command.
        if (const auto equals = name.find('='); name.starts_with("--") && equals != name.npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        // The first word that is neither option ends the loop with `at` on it. If the arguments
        // run out instead, `at` equals their count, and parseCommand reports that the command is
        // missing.
        if (name != "--register" && name != "--server-config")
            return std::nullopt;
        // Takes the next argument as the value and moves `at` onto it; the loop's own step then
        // goes past it.
        if (!value && at + 1 < arguments.size())
            value = arguments[++at];
        // Also refuses an empty value, as in "--register=". The check below depends on that: an
        // empty member there means the option has not been given yet.
        if (!value || value->empty())
            return UsageError{"Параметр " + name + " потребує " +
                              (name == "--register" ? "теки." : "файлу.")};
        // Tested before the assignment, so the second option is refused whether it repeats the
        // first or names the other one.
        if (!command.registerFolder.empty() || !command.serverSettings.empty())
            return UsageError{"Реєстр вказують один раз: --register ТЕКА або --server-config "
                              "ФАЙЛ."};
        (name == "--register" ? command.registerFolder : command.serverSettings) = *value;
    }
    return std::nullopt;
}

// import's --replace and --dry-run at `k`: nullopt when it is neither, false when given twice.
std::optional<bool> takeVerbOption(Command& command, const std::vector<std::string>& arguments,
                                   std::size_t k)
{
    if (command.kind != Command::Kind::Import)
        return std::nullopt;
    // Points at the member that the option sets, so that the test for a repeat and the setting are
    // written once for both.
    bool* flag = arguments[k] == "--replace"   ? &command.replace
                 : arguments[k] == "--dry-run" ? &command.dryRun
                                               : nullptr;
    if (!flag)
        return std::nullopt;
    if (*flag)
        return false;
    *flag = true;
    return true;
}

// The separator export --separator names: the comma, a semicolon, a tab (as is or as \t).
std::optional<char> separatorNamed(const std::string& value)
{
    if (value == "," || value == ";" || value == "\t")
        return value.front();
    // Options do not go through operand(), so the two characters backslash and t are turned into a
    // tab here.
    if (value == "\\t")
        return '\t';
    return std::nullopt;
}

// replication status [SECONDS]: the one action of the pair's that only reads.
std::variant<Command, UsageError> replicationCommand(Command command,
                                                     const std::vector<std::string>& given)
{
    // Called once parseCommand has counted the words, so `given` holds one or two: the action and
    // perhaps the seconds.
    if (given.empty() || given[0] != "status")
        return UsageError{"Команда replication знає дію status."};
    if (given.size() == 2) {
        const std::string& seconds = given[1];
        // At most five digits means at most 99999, which fits an int, so std::stoi below cannot
        // throw. Signs, blanks and fractions are refused as not being digits.
        if (seconds.empty() || seconds.size() > 5 ||
            seconds.find_first_not_of("0123456789") != std::string::npos || seconds == "0")
            return UsageError{"«" + seconds + "» після replication status - не кількість секунд."};
        // Without the seconds this is skipped and lagLimit keeps the value it has in a new
        // Command.
        command.lagLimit = std::stoi(seconds);
    }
    return command;
}

} // namespace

// Kinds not listed, such as Show, Write or Help, answer false through the default, so a new
// administrator's verb has to be added here as well as to kVerbs.
bool isAdministration(Command::Kind kind)
{
    switch (kind) {
    case Command::Kind::Export:
    case Command::Kind::Import:
    case Command::Kind::Delete:
    case Command::Kind::History:
    case Command::Kind::Backup:
    case Command::Kind::Restore:
    case Command::Kind::Check:
    case Command::Kind::Env:
    case Command::Kind::ReplicationStatus:
    case Command::Kind::Promote:
    case Command::Kind::Rejoin:
    case Command::Kind::Switchover:
        return true;
    default:
        return false;
    }
}

// Stops at the first error, so the order of the checks decides which one the user sees: "delete
// 2024" is told about the missing number, not about the missing --yes.
std::variant<Command, UsageError> parseCommand(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return UsageError{"Не вказано команду."};
    // Comes before everything else because the later messages quote arguments, and operand()
    // converts them on the assumption that they are UTF-8.
    if (std::optional<UsageError> error = notUtf8(arguments))
        return *error;
    const std::string& lead = arguments.front();
    // Recognised only as the very first argument and only alone. After --register FOLDER, the word
    // --help is an unknown parameter.
    if (lead == "--help" || lead == "-h" || lead == "--version") {
        if (arguments.size() != 1)
            return UsageError{"Після " + lead + " нічого не очікується."};
        Command command;
        command.kind = lead == "--version" ? Command::Kind::Version : Command::Kind::Help;
        return command;
    }
    Command command;
    std::size_t at = 0;
    if (std::optional<UsageError> error = readRegisterOptions(arguments, command, at))
        return *error;
    if (at == arguments.size())
        return UsageError{"Не вказано команду."};
    const std::string& first = arguments[at];
    const Verb* verb = findVerb(first);
    // Kept apart from an unknown command so that a mistyped option is called a parameter.
    if (!verb && first.starts_with('-'))
        return UsageError{"Невідомий параметр «" + first + "»."};
    if (!verb)
        return UsageError{"Невідома команда «" + first + "»."};

    command.kind = verb->kind;
    std::vector<std::string> given;
    for (std::size_t k = at + 1; k < arguments.size(); ++k) {
        // Each word is tried as an import flag, then as export's separator, then as the verb's one
        // option, and what remains is an operand. Options may therefore stand before, between or
        // after the operands.
        if (std::optional<bool> taken = takeVerbOption(command, arguments, k)) {
            if (!*taken)
                return UsageError{"Параметр " + arguments[k] + " вказано двічі."};
            continue;
        }
        if (command.kind == Command::Kind::Export && arguments[k].starts_with("--separator")) {
            // Takes both "--separator ;" and "--separator=;". In the first form ++k consumes the
            // value so that it is not counted as an operand; when nothing follows, the value is
            // empty and separatorNamed refuses it.
            const std::string& value = arguments[k].find('=') == std::string::npos
                                           ? (k + 1 < arguments.size() ? arguments[++k] : "")
                                           : arguments[k].substr(arguments[k].find('=') + 1);
            const std::optional<char> separator = separatorNamed(value);
            if (!separator)
                return UsageError{"Роздільник полів (--separator) - лише «,», «;» або \\t, а не «" +
                                  value + "»."};
            command.separator = *separator;
            continue;
        }
        // Works once per command: a repeated --all or --yes fails this test and is refused by the
        // check after it.
        if (verb->option && arguments[k] == verb->option && !command.allYears &&
            !command.confirmed) {
            (command.kind == Command::Kind::Export ? command.allYears : command.confirmed) = true;
            continue;
        }
        // Applies only to verbs that have an option in the table. Write has none, so a text that
        // begins with two dashes is accepted as a text.
        if (verb->option && arguments[k].starts_with("--"))
            return UsageError{"Команда " + first + " не знає параметра «" + arguments[k] +
                              "» (лише " + verb->option + ")."};
        given.push_back(arguments[k]);
    }
    const bool optionGiven = command.allYears || command.confirmed;
    const std::string_view roles = optionGiven ? verb->withOption : verb->operands;
    // The table's count of optional operands belongs to the form without the option. With --all
    // the one role left is the file, and it too may be omitted, for standard output.
    const std::size_t optional = optionGiven && command.allYears ? 1 : verb->optional;
    // "export 2024" has 1 operand for 2 roles with 1 optional: 1 + 1 is not below 2, so it passes.
    // A bare "export" gives 0 + 1 and is refused, as is a third operand.
    if (given.size() > roles.size() || given.size() + optional < roles.size())
        return UsageError{"Команда " + first +
                          (optionGiven ? std::string(" ") + verb->option : "") +
                          " очікує аргументів: " + operandCount(roles.size(), optional) +
                          ", а дано " + std::to_string(given.size()) + "."};
    // Has to leave before the loop over roles, which would store "status" as a file path because
    // its role letter is F.
    if (command.kind == Command::Kind::ReplicationStatus)
        return replicationCommand(std::move(command), given);
    if (command.kind == Command::Kind::Promote && !command.confirmed)
        return UsageError{"promote робить цей резервний реєстр основним: щоб підтвердити, "
                          "додайте --yes."};
    if (command.kind == Command::Kind::Switchover && !command.confirmed)
        return UsageError{"switchover робить цей основний реєстр резервним: щоб підтвердити, "
                          "додайте --yes."};
    if (command.kind == Command::Kind::Delete && !command.confirmed)
        return UsageError{"delete вилучає наказ назавжди: щоб підтвердити, додайте --yes."};

    // Index of the next text to fill. It moves on only for a T role, since the conditional below
    // evaluates just the branch it picks; the count check above keeps it within the five T of
    // write.
    std::size_t text = 0;
    for (std::size_t k = 0; k < given.size(); ++k) {
        // Paths are taken as typed, without unescaping, so a backslash in a file name stays a
        // backslash.
        if (roles[k] == 'F') {
            command.file = given[k];
            continue;
        }
        std::optional<std::u16string> value = operand(given[k]);
        if (!value)
            return UsageError{"Аргумент «" + given[k] +
                              "»: після «\\» допустимі лише \\, t, r або n."};
        (roles[k] == 'Y'   ? command.year
         : roles[k] == 'N' ? command.number
                           : command.texts[text++]) = std::move(*value);
    }
    const bool hasYear = roles.find('Y') != std::string_view::npos;
    // Orders is exempt and may ask for the empty year. Export --all has no Y among its roles and
    // so is not asked for one.
    if (hasYear && command.kind != Command::Kind::Orders && command.year.empty())
        return UsageError{"Виберіть рік: РІК не може бути порожнім."};
    if (std::optional<UsageError> error =
            unholdable(command, roles.find('N') != std::string_view::npos))
        return *error;
    // Catches an operand given as an empty string, which the count accepts. Export is left out on
    // purpose of the rule: exportOrders takes an empty path to mean standard output.
    if (command.kind == Command::Kind::Import && command.file.empty())
        return UsageError{"Вкажіть ФАЙЛ, з якого імпортувати."};
    if ((command.kind == Command::Kind::Backup || command.kind == Command::Kind::Restore) &&
        command.file.empty())
        return UsageError{"Назва теки не може бути порожньою."};
    return command;
}

const char* usageText()
{
    // A raw string, so backslashes and line breaks are printed as they stand here, and the text
    // must not contain the closing delimiter. The limits are written out as plain words, 255 bytes
    // and 18 digits among them, and do not follow the constants: a change to either has to be made
    // here too.
    return R"help(Використання: nakazy-cli [--register ТЕКА | --server-config ФАЙЛ] КОМАНДА [АРГУМЕНТИ]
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

Команди адміністратора (лише на машині, де зберігається реєстр):
  nakazy-cli export РІК [ФАЙЛ]     накази року в CSV (UTF-8 з BOM, рядки з CR LF,
  nakazy-cli export --all [ФАЙЛ]   заголовок "рік,номер,поле 0,...,поле 4"), кожне поле
                                   ціле; без ФАЙЛУ - у стандартний вивід; --separator ';'
                                   розділяє поля крапкою з комою (для Excel з українськими
                                   налаштуваннями), --separator '	' - табуляцією
  nakazy-cli import [--replace] [--dry-run] ФАЙЛ
                                   записує накази з такого CSV (з BOM чи без, роздільник -
                                   як у заголовку); спершу перевіряє всі рядки й за будь-якої
                                   помилки не пише нічого, називаючи рядки; файл, що змінив
                                   би накази, які вже є, не приймає без --replace; --dry-run
                                   лише каже, скільки наказів нових, змінених і без змін;
                                   кожен наказ - однією транзакцією, незмінені не пишуться
  nakazy-cli delete РІК НОМЕР --yes  вилучає наказ (і записує, хто й коли)
  nakazy-cli history РІК НОМЕР     зміни наказу, новіші першими: час, хто, дія, поле,
                                   було, стало (розділені табуляцією)
  nakazy-cli backup ТЕКА           резервна копія реєстру (mupip backup -online) у нову
                                   чи порожню ТЕКУ, поки інші програми пишуть; старі
                                   покоління журналу, які вона покриває, видаляються; копія
                                   основного реєстру пари має і його файл екземпляра
                                   реплікації, щоб з неї зробити резервний (restore там)
  nakazy-cli restore ТЕКА          відновлює реєстр із копії в ТЕЦІ, коли ним ніхто не
                                   користується; замінені файли відкладає в replaced-ЧАС
  nakazy-cli check                 перевіряє цілісність реєстру (mupip integ): один рядок
  nakazy-cli env                   рядки оболонки, що налаштовують GT.M на цей реєстр:
                                   eval "$(nakazy-cli env)", тоді mupip, mumps, dse
  nakazy-cli switchover --yes      планова зміна ролей пари, на основному, його сервер
                                   зупинено: передає резервному все, чого той не має, і
                                   робить цей реєстр резервним; далі promote --yes на
                                   машині резервного і запуск nakazy-server тут
  nakazy-cli promote --yes         робить цей резервний реєстр пари основним; відмовляє,
                                   поки колишній основний ще відповідає
  nakazy-cli rejoin                на колишньому основному, його сервер зупинено: відкочує
                                   реєстр до нового основного і робить його резервним;
                                   називає відкочені записи
  nakazy-cli replication status [СЕКУНДИ]
                                   стан реплікації на цій машині пари: роль, пара,
                                   з'єднання, транзакції, відставання; код 0 -
                                   справна, 1 - відстає понад СЕКУНДИ (10), 3 - не
                                   працює

Перед командою:
  --register ТЕКА                  реєстр у ТЕЦІ, для будь-якої команди
  --server-config ФАЙЛ             реєстр, який обслуговує nakazy-server із цими
                                   налаштуваннями (його налаштування register), напр.
      sudo nakazy-cli --server-config /etc/nakazy/nakazy-server.conf check

  nakazy-cli --help | -h           ця довідка
  nakazy-cli --version             версія програми

Тексти у виводі пишуться в один рядок: \ як \\, табуляція як \t, CR як \r, LF як \n.
Ті самі послідовності \\ \t \r \n приймаються в аргументах РІК, НОМЕР і ТЕКСТ
(наприклад, 'рядок 1\r\nрядок 2'); будь-що інше після \ - помилка використання.
Для write РІК не порожній, а НОМЕР очищується від пробілів на початку й у кінці.
Рік, номер чи текст із символом "*" write не приймає і нічого не записує: параметр
запису вже не можна було б розрізати на частини. Аргументи мають бути в UTF-8; рік
довший за 255 байтів UTF-8 чи номер із понад 18 значущими цифрами реєстр не вміщує -
це помилка використання. Відхилений запис називає правило, що його відхилило.

Реєстр буває двох видів. Реєстр цієї машини: той, що в ТЕЦІ (--register ТЕКА), або
той, що називає налаштування register файлу налаштувань nakazy-server (--server-config
ФАЙЛ; у пакеті /etc/nakazy/nakazy-server.conf); інакше той, що названо змінною
gtmgbldir; інакше власний реєстр користувача в $XDG_DATA_HOME/nakazy/USER (типово
~/.local/share/nakazy/USER). write, import, delete і restore створюють його за першого
використання; решта команд лише читають і нового реєстру не створюють: реєстру немає -
код 3 і тека, де його шукали. Реєстр сервера: коли знайдено файл робочого місця
server.conf (той, що називає змінна NAKAZY_SERVER_CONF, інакше
~/.config/nakazy/server.conf, інакше /etc/nakazy/server.conf), команди без --register і
--server-config звертаються до nakazy-server, який він називає.
Теки зі змінної gtmroutines переглядаються раніше за власні програми.

Команду, що працює з реєстром цієї машини, виконує власник реєстру, щоб усі файли, які
вона створює, лишалися його: root виконує її від імені власника (а в історії змін
записується root); інший користувач, крім учасника групи спільного реєстру, отримує
відмову (код 3) з рядком sudo -u ВЛАСНИК nakazy-cli ..., який її виконає. Файл import і
export root відкриває сам, тека backup і restore мають бути досяжні власникові.

Ctrl-C, SIGTERM чи SIGHUP завершує програму одразу, навіть коли GT.M чекає
(код 130, 143 чи 129).

Коди виходу (звіт про помилку - у стандартному потоці помилок):
  0  виконано (write: остання відповідь сервера - 1; check: реєстр цілий)
  1  запис не прийнято: остання відповідь сервера не 1 або текст із "*"; також
     перелік, який сервер зупинив помилкою коду (years, orders); import, що не
     прийняв файл (також файл, що змінив би накази, без --replace); delete наказу,
     якого немає; команду адміністратора не виконано (check: реєстр пошкоджено) чи
     її дано там, де реєстр веде сервер реєстру
  2  помилка використання: невідома команда чи параметр, не те число аргументів,
     аргумент не в UTF-8, рік чи номер, яких реєстр не вміщує, delete, promote
     чи switchover без --yes; файл --server-config, який не прочитати чи який
     не називає реєстру
  3  реєстр недосяжний або потребує відновлення: реєстру немає (команда лише читає),
     немає GT.M чи файлів програми, не відкривається каталог глобалів або база, база
     вимагає відновлення (REQRECOV); команду дав не власник реєстру
)help";
}

} // namespace nakazy::cli
