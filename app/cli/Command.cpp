/*
 * Turns the program's arguments into a Command or a UsageError, and holds the help text. The
 * arguments are checked for UTF-8, the options before the verb are read, and the rest is handed to
 * the parser of the verb that was found. Nothing is printed and no register is touched here: every
 * problem comes back as a value, and the first one found ends the parsing. The helpers in the
 * unnamed namespace word the errors, and parseCommand fixes the order in which they can occur.
 */
#include "Command.h"

#include "serverlink/Utf16.h"
#include "wire/CommandLine.h"

#include <optional>

namespace nakazy::cli {

namespace {

// The only options accepted ahead of the verb. `true` marks those that take a value, and help also
// has the short form -h. Options of a verb, such as --yes, do not belong here, because the verb's
// own parser reads them.
constexpr options::Option kBeforeTheVerb[] = {
    {"register", true}, {"server-config", true}, {"help", false, 'h'}, {"version"}};

// Shared by two checks: problemBeforeTheVerb uses it when the same option is repeated,
// readBeforeTheVerb when both options are given together.
constexpr const char* kRegisterOnce =
    "Реєстр вказують один раз: --register ТЕКА або --server-config ФАЙЛ.";

// Two hexadecimal digits, high half first: for byte 208 the halves are 13 and 0, which gives
// "0xD0". The parameter is unsigned so that the shift cannot yield a negative index for bytes
// above 127.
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
        // Both positions are counted from 1 for the reader: a bad byte at index 3 of arguments[1]
        // is reported as argument 2, place 4. The byte appears only as hexadecimal digits, so the
        // message itself stays valid UTF-8.
        return UsageError{"Аргумент " + std::to_string(k + 1) + " не в UTF-8 (байт " +
                          hexByte(static_cast<unsigned char>(arguments[k][at])) + " на місці " +
                          std::to_string(at + 1) + "): тексти приймаються лише в UTF-8; " +
                          "перекодуйте їх, наприклад: iconv -f CP1251 -t UTF-8. Нічого не " +
                          "записано."};
    }
    return std::nullopt;
}

// Expects the option spelled with its dashes. Anything other than "--register" is said to need a
// file, which holds while --server-config is the only other option with a value; a third one would
// need wording of its own.
UsageError registerWithout(const std::string& option)
{
    return UsageError{"Параметр " + option + " потребує " +
                      (option == "--register" ? "теки." : "файлу.")};
}

// Rewords the option parser's problem for the user. Each kind has its own case and there is no
// default, so a compiler can point out a kind added later.
UsageError problemBeforeTheVerb(const options::Problem& problem)
{
    switch (problem.kind) {
    case options::Problem::Kind::MissingValue:
        // Only --register and --server-config take a value, so these are the only options that can
        // lack one.
        return registerWithout(problem.option);
    case options::Problem::Kind::Twice:
        // A second --help or --version is treated like any other word after the first, with the
        // same message readBeforeTheVerb gives. A repeated --register or --server-config gets the
        // rule that the register is named once.
        if (problem.option == "--help" || problem.option == "--version")
            return UsageError{"Після " + problem.argument + " нічого не очікується."};
        return UsageError{kRegisterOnce};
    case options::Problem::Kind::Unknown:
    // A value given to an option that takes none is reported as an unknown parameter, with the
    // argument quoted as typed.
    case options::Problem::Kind::UnexpectedValue:
        break;
    }
    return UsageError{"Невідомий параметр «" + problem.argument + "»."};
}

// --register FOLDER or --server-config FILE, at most one of them; --help or --version alone.
std::optional<UsageError> readBeforeTheVerb(const options::CommandLine& line, Command& command)
{
    for (const options::Given& given : line.options) {
        if (given.name == "help" || given.name == "version") {
            // The counts cover the whole line, so order does not matter: "--register X --help" has
            // two options and "--help years" has an operand, and both are refused.
            if (line.options.size() != 1 || !line.operands.empty())
                return UsageError{"Після " + given.spelling + " нічого не очікується."};
            command.verb = given.name == "help" ? &helpVerb() : &versionVerb();
            continue;
        }
        // An empty value, as in --register "", counts as missing. This has to come before the next
        // check, which takes an empty string to mean that the option was not given.
        if (given.value.empty())
            return registerWithout(given.spelling);
        // Catches --register A followed by --server-config B, in either order. Once one of the two
        // strings is filled, a further register option is an error, so a Command names at most one
        // register.
        if (!command.registerFolder.empty() || !command.serverSettings.empty())
            return UsageError{kRegisterOnce};
        (given.name == "register" ? command.registerFolder : command.serverSettings) = given.value;
    }
    return std::nullopt;
}

} // namespace

// The order of the steps decides which error the user sees when there are several. On success the
// Command has its verb set; its arguments are filled only for a verb that was found by name.
std::variant<Command, UsageError> parseCommand(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return UsageError{"Не вказано команду."};
    // Runs before any parsing because the later messages quote arguments back to the user; past
    // this point those quotes are known to be valid UTF-8.
    if (std::optional<UsageError> error = notUtf8(arguments))
        return *error;
    // Parsing of options stops at the first operand, the verb. Whatever follows stays among the
    // operands, even words that begin with a dash, so "delete 2024 5 --yes" does not fail here
    // over --yes.
    auto parsed =
        options::parseCommandLine(kBeforeTheVerb, arguments, options::Operands::EndOptions);
    if (const auto* problem = std::get_if<options::Problem>(&parsed))
        return problemBeforeTheVerb(*problem);
    const options::CommandLine& line = std::get<options::CommandLine>(parsed);
    Command command;
    if (std::optional<UsageError> error = readBeforeTheVerb(line, command))
        return *error;
    // readBeforeTheVerb has already set the verb for these two. Without this return, the next
    // check would complain that no command was given.
    if (line.has("help") || line.has("version"))
        return command;
    // Reached when only register options were given, such as --register X with nothing after it.
    // The check also makes front() below valid.
    if (line.operands.empty())
        return UsageError{"Не вказано команду."};
    const std::string& name = line.operands.front();
    const Verb* verb = findVerb(name);
    // A first operand that starts with a dash is called an unknown parameter, not an unknown
    // command, since that is what the user most likely meant to type.
    if (!verb)
        return UsageError{(name.starts_with('-') ? "Невідомий параметр «" : "Невідома команда «") +
                          name + "»."};
    // The verb's own name is left out of the list: for "--register R delete 2024 5 --yes" its
    // parser gets "2024", "5" and "--yes". It answers either its arguments or a usage error, which
    // is passed on unchanged.
    auto read = verb->parse(verb->name, {line.operands.begin() + 1, line.operands.end()});
    if (const auto* error = std::get_if<UsageError>(&read))
        return *error;
    // Set only after the verb's arguments were accepted. The Command already carries the register
    // choice made before the verb, so both halves of the line meet here.
    command.verb = verb;
    command.arguments = std::get<VerbArguments>(std::move(read));
    return command;
}

// Returns a string literal, which lives as long as the program, so the caller has nothing to free.
const char* usageText()
{
    // A raw string: backslashes, quotes and line breaks are printed exactly as they stand, and the
    // text ends only at the closing parenthesis followed by help and a quote. So \t below is shown
    // as two characters. The limits, default seconds and exit codes are typed in by hand and do
    // not follow the constants in the code; change them together. The same goes for the list of
    // commands, which is not built from the verbs that findVerb knows.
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
  nakazy-cli restore [--yes] ТЕКА  відновлює реєстр із копії в ТЕЦІ, коли ним ніхто не
                                   користується; замінені файли відкладає в replaced-ЧАС;
                                   основний пари - лише з --yes: він стає резервним другої
                                   машини, яка має все, записане після копії
  nakazy-cli restore --undo        скасовує останнє відновлення: повертає замінені файли
                                   (і роль у парі), відновлені відкладає в undone-ЧАС
  nakazy-cli check                 перевіряє цілісність реєстру (mupip integ): один рядок
  nakazy-cli env                   рядки оболонки, що налаштовують GT.M на цей реєстр:
                                   eval "$(nakazy-cli env)", тоді mupip, mumps, dse
  nakazy-cli switchover --yes      планова зміна ролей пари, на основному, його сервер
                                   зупинено: передає резервному все, чого той не має, і
                                   робить цей реєстр резервним; далі promote --yes на
                                   машині резервного і запуск nakazy-server тут
  nakazy-cli promote --yes [--force]
                                   робить цей резервний реєстр пари основним; відмовляє,
                                   поки колишній основний ще відповідає; у суворому
                                   режимі пари спершу чекає, доки той перестане
                                   приймати записи (--force - не чекати)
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
     чи switchover без --yes; файл --server-config, який не прочитати, який не
     називає реєстру чи має налаштування, якого nakazy-server не прийняв би
  3  реєстр недосяжний або потребує відновлення: реєстру немає (команда лише читає),
     немає GT.M чи файлів програми, не відкривається каталог глобалів або база, база
     вимагає відновлення (REQRECOV); команду дав не власник реєстру
)help";
}

} // namespace nakazy::cli
