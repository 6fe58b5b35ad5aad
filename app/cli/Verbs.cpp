/*
 * Turns the words after a verb's name into a typed request and ties the verb to the function that
 * runs it. A row of kVerbs pairs a parse function with a run function, and the two must agree on
 * one alternative of VerbArguments. Parsing stops at the first fault and counts the operands
 * before it indexes them. Between parse and run, takeRegister may call the row's beforeOwner hook
 * and makePathsAbsolute, which open files and rewrite paths while the process still has its first
 * account and working folder. The row's other fields steer takeRegister and runCommand.
 */
#include "Admin.h"
#include "Escapes.h"
#include "Run.h"
#include "Verb.h"
#include "register/Maintenance.h"
#include "register/Restoring.h"
#include "replication/Replication.h"
#include "serverlink/Utf16.h"
#include "wire/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace nakazy::cli {

namespace {

using Parsed = std::variant<VerbArguments, UsageError>;

// Words the expected count for countFault: most 2 with 1 optional reads as a range from 1 to 2,
// and with nothing optional it is the bare number.
std::string operandCount(std::size_t most, std::size_t optional)
{
    if (optional == 0)
        return std::to_string(most);
    return "від " + std::to_string(most - optional) + " до " + std::to_string(most);
}

// `shown` is the verb as the message names it: with its option when that changes the count.
std::optional<UsageError> countFault(std::string_view shown, std::size_t given, std::size_t most,
                                     std::size_t optional = 0)
{
    // The lower bound is written as a sum, since most - optional would be one more unsigned
    // subtraction to keep from wrapping. With most 2 and optional 1, one operand passes (1 + 1 >=
    // 2), none fails (0 + 1 < 2) and three fail the first test.
    if (given <= most && given + optional >= most)
        return std::nullopt;
    return UsageError{"Команда " + std::string(shown) + " очікує аргументів: " +
                      operandCount(most, optional) + ", а дано " + std::to_string(given) + "."};
}

// A year, number or text as given, its escapes turned back.
std::optional<UsageError> readText(const std::string& argument, std::u16string& into)
{
    // The argument is decoded to UTF-16 first, as unescapeText works on that. `into` is assigned
    // only on success, so a fault leaves it as it was.
    std::optional<std::u16string> text = unescapeText(fromUtf8(argument));
    if (!text)
        return UsageError{"Аргумент «" + argument + "»: після «\\» допустимі лише \\, t, r або n."};
    into = std::move(*text);
    return std::nullopt;
}

// Only orders passes mayBeEmpty as true. The verbs that address one order, and an export of one
// year, need a year that is not empty.
std::optional<UsageError> yearFault(const std::u16string& year, bool mayBeEmpty)
{
    if (!mayBeEmpty && year.empty())
        return UsageError{"Виберіть рік: РІК не може бути порожнім."};
    // The limit counts UTF-8 bytes, not characters: a Cyrillic letter takes two of them.
    if (toUtf8(year).size() > kLongestYearBytes)
        return UsageError{"РІК довший за " + std::to_string(kLongestYearBytes) +
                          " байтів UTF-8: такого ключа реєстр не вміщує."};
    return std::nullopt;
}

// A number the register could not keep exactly; with `digitsOnly`, any but digits 0-9.
std::optional<UsageError> numberFault(std::u16string_view number, bool digitsOnly)
{
    const bool digits = isUsableNumber(number);
    if (!digits && digitsOnly)
        return UsageError{"НОМЕР має складатися лише з цифр 0-9."};
    // Leading zeros do not count. For "007" the first other digit is at 2, so 3 - min(2, 2) = 1
    // significant digit. For "000" the search finds nothing, and size - 1 caps it: 3 - 2 = 1, the
    // last zero being the number itself. A number that is not digits gets 0 here and so passes the
    // limit when digitsOnly is false.
    const std::size_t significant =
        digits ? number.size() - std::min(number.size() - 1, number.find_first_not_of(u'0')) : 0;
    if (significant > kMostNumberDigits)
        return UsageError{"НОМЕР має понад " + std::to_string(kMostNumberDigits) +
                          " значущих цифр: реєстр не зберіг би його точно."};
    return std::nullopt;
}

// Must cut the same blanks as trimBlanks in Run.cpp: parseWrite checks the number in the form that
// writeOrder later sends.
std::u16string trimmedBlanks(std::u16string_view text)
{
    const std::size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos)
        return {};
    return std::u16string(text.substr(first, text.find_last_not_of(u' ') - first + 1));
}

// The options of a verb that has any, wherever they stand among its operands; any other
// argument that begins with "--" is refused, so that a mistyped option is never taken for an
// operand. A value missing at the end is an empty one, which the verb's own check refuses.
// A verb without options takes every argument as an operand, whatever it begins with.
std::variant<options::CommandLine, UsageError> verbOptions(std::string_view verb,
                                                           std::span<const options::Option> known,
                                                           const char* listed,
                                                           std::vector<std::string> arguments)
{
    auto parsed = options::parseCommandLine(known, arguments);
    if (const auto* problem = std::get_if<options::Problem>(&parsed);
        problem && problem->kind == options::Problem::Kind::MissingValue) {
        // The vector is this function's own copy, so it can be edited. `2024 --separator` becomes
        // `2024 --separator=` and is parsed again, now with an empty value that separatorNamed
        // turns down with a message about separators.
        arguments.back() += "=";
        parsed = options::parseCommandLine(known, arguments);
    }
    std::string unknown;
    if (const auto* problem = std::get_if<options::Problem>(&parsed)) {
        // A repeated option keeps the parser's own message; the problems left after this are
        // reported as an unknown option.
        if (problem->kind == options::Problem::Kind::Twice)
            return UsageError{problem->message()};
        unknown = problem->argument;
    } else if (const auto& operands = std::get<options::CommandLine>(parsed).operands;
               std::find(operands.begin(), operands.end(), "--") != operands.end()) {
        // The parser leaves a bare "--" among the operands, so it has to be looked for separately
        // to be refused like other unknown options.
        unknown = "--";
    }
    if (!unknown.empty())
        return UsageError{"Команда " + std::string(verb) + " не знає параметра «" + unknown +
                          "» (лише " + listed + ")."};
    return std::get<options::CommandLine>(std::move(parsed));
}

Parsed noOperands(std::string_view name, const std::vector<std::string>& arguments)
{
    // For verbs that take nothing. The verb's name is passed in, so one function serves several
    // rows of the table.
    if (auto fault = countFault(name, arguments.size(), 0))
        return *fault;
    return NoArguments{};
}

Parsed parseOrders(std::string_view name, const std::vector<std::string>& arguments)
{
    YearArgument year;
    // The count comes first because arguments[0] exists only once it has passed.
    if (auto fault = countFault(name, arguments.size(), 1))
        return *fault;
    if (auto fault = readText(arguments[0], year.year))
        return *fault;
    if (auto fault = yearFault(year.year, true))
        return *fault;
    return year;
}

// show, history and delete: YEAR NUMBER.
Parsed orderKey(const std::vector<std::string>& operands, bool digitsOnly)
{
    // Both callers' paths have already checked that there are exactly two operands. Escapes are
    // turned back before the checks, so the limits apply to the texts the register would get.
    OrderKey key;
    if (auto fault = readText(operands[0], key.year))
        return *fault;
    if (auto fault = readText(operands[1], key.number))
        return *fault;
    if (auto fault = yearFault(key.year, false))
        return *fault;
    if (auto fault = numberFault(key.number, digitsOnly))
        return *fault;
    return key;
}

Parsed parseShow(std::string_view name, const std::vector<std::string>& arguments)
{
    if (auto fault = countFault(name, arguments.size(), 2))
        return *fault;
    // show accepts a number that is not all digits, which showOrder may answer with an empty card;
    // history and delete insist on digits.
    return orderKey(arguments, false);
}

Parsed parseHistory(std::string_view name, const std::vector<std::string>& arguments)
{
    if (auto fault = countFault(name, arguments.size(), 2))
        return *fault;
    return orderKey(arguments, true);
}

// The option set of the verbs whose sole option is the confirmation.
constexpr options::Option kConfirmation[] = {{"yes"}};

// A verb that acts only when confirmed with --yes, among its options `known` (`listed` in a
// usage error), with `operands` operands: its command line, or the usage error; `refusal`
// says what the verb does, for the user who left --yes out.
std::variant<options::CommandLine, UsageError>
confirmedLine(std::string_view name, std::span<const options::Option> known, const char* listed,
              const std::vector<std::string>& arguments, std::size_t operands, const char* refusal)
{
    auto parsed = verbOptions(name, known, listed, arguments);
    if (const auto* error = std::get_if<UsageError>(&parsed))
        return *error;
    const options::CommandLine& line = std::get<options::CommandLine>(parsed);
    const bool confirmed = line.has("yes");
    // Once --yes is given the count message names it too, as in "delete --yes", so the user sees
    // that the option was understood and not counted as an operand.
    const std::string shown = std::string(name) + (confirmed ? " --yes" : "");
    // The count is checked before the confirmation: `delete 2024` is told about the missing
    // operand, and only `delete 2024 5` is asked for --yes.
    if (auto fault = countFault(shown, line.operands.size(), operands))
        return *fault;
    if (!confirmed)
        return UsageError{refusal};
    return parsed;
}

Parsed parseDelete(std::string_view name, const std::vector<std::string>& arguments)
{
    const auto line =
        confirmedLine(name, kConfirmation, "--yes", arguments, 2,
                      "delete вилучає наказ назавжди: щоб підтвердити, додайте --yes.");
    if (const auto* error = std::get_if<UsageError>(&line))
        return *error;
    // The operands come from the parsed line, not from `arguments`, which still holds --yes
    // wherever the user put it.
    return orderKey(std::get<options::CommandLine>(line).operands, true);
}

Parsed parseWrite(std::string_view name, const std::vector<std::string>& arguments)
{
    OrderCard card;
    if (auto fault = countFault(name, arguments.size(), 2 + kFieldCount))
        return *fault;
    // The targets stand in the order of the command line: year, number, then the five texts. The
    // loop below indexes this array by argument, so its length must equal 2 + kFieldCount, the
    // count just checked; a change of kFieldCount needs a change here.
    std::u16string* const into[] = {&card.year,     &card.number,   &card.texts[0], &card.texts[1],
                                    &card.texts[2], &card.texts[3], &card.texts[4]};
    for (std::size_t k = 0; k < arguments.size(); ++k)
        if (auto fault = readText(arguments[k], *into[k]))
            return *fault;
    if (auto fault = yearFault(card.year, false))
        return *fault;
    // Only the check sees the trimmed number. The card keeps it as typed, and writeOrder trims it
    // again before the write.
    if (auto fault = numberFault(trimmedBlanks(card.number), false))
        return *fault;
    return card;
}

// The separator export --separator names: the comma, a semicolon, a tab (as is or as \t).
std::optional<char> separatorNamed(const std::string& value)
{
    if (value == "," || value == ";" || value == "\t")
        return value.front();
    // The two characters backslash and t, as they arrive when the shell does not turn them into a
    // tab.
    if (value == "\\t")
        return '\t';
    return std::nullopt;
}

// The true marks an option that takes a value; --all is a plain flag.
constexpr options::Option kExportOptions[] = {{"all"}, {"separator", true}};

Parsed parseExport(std::string_view name, const std::vector<std::string>& arguments)
{
    auto parsed = verbOptions(name, kExportOptions, "--all і --separator", arguments);
    if (const auto* error = std::get_if<UsageError>(&parsed))
        return *error;
    const options::CommandLine& line = std::get<options::CommandLine>(parsed);
    ExportRequest request;
    if (const options::Given* separator = line.find("separator")) {
        const std::optional<char> named = separatorNamed(separator->value);
        if (!named)
            return UsageError{"Роздільник полів (--separator) - лише «,», «;» або \\t, а не «" +
                              separator->value + "»."};
        request.separator = *named;
    }
    const bool all = line.has("all");
    const std::vector<std::string>& operands = line.operands;
    // The last argument makes one operand optional, the file. With --all that allows 0 or 1
    // operands, without it 1 or 2, the year being required.
    if (auto fault = countFault(all ? "export --all" : "export", operands.size(), all ? 1 : 2, 1))
        return *fault;
    if (!all) {
        // A year that is present, even while still empty, means one year; a missing one means all
        // of them. So --all must leave it unset.
        request.year.emplace();
        if (auto fault = readText(operands[0], *request.year))
            return *fault;
    }
    // The last operand is the file only when the full count was given. `export 2024` has one of
    // two, so file stays empty and means standard output; `export --all out.csv` has one of one,
    // so it is the file.
    if (operands.size() == (all ? 1u : 2u))
        request.file = operands.back();
    if (request.year)
        if (auto fault = yearFault(*request.year, false))
            return *fault;
    return request;
}

constexpr options::Option kImportOptions[] = {{"replace"}, {"dry-run"}};

Parsed parseImport(std::string_view name, const std::vector<std::string>& arguments)
{
    auto parsed = verbOptions(name, kImportOptions, "--replace і --dry-run", arguments);
    if (const auto* error = std::get_if<UsageError>(&parsed))
        return *error;
    const options::CommandLine& line = std::get<options::CommandLine>(parsed);
    if (auto fault = countFault(name, line.operands.size(), 1))
        return *fault;
    if (line.operands[0].empty())
        return UsageError{"Вкажіть ФАЙЛ, з якого імпортувати."};
    // The null stream is filled in only if openImported runs; otherwise the request carries just
    // the path.
    return ImportRequest{line.operands[0], line.has("replace"), line.has("dry-run"), nullptr};
}

Parsed parseFolder(std::string_view name, const std::vector<std::string>& arguments)
{
    if (auto fault = countFault(name, arguments.size(), 1))
        return *fault;
    // An empty name is refused here, before absoluteFolder or makePathsAbsolute would try to
    // resolve it.
    if (arguments[0].empty())
        return UsageError{"Назва теки не може бути порожньою."};
    return FolderArgument{arguments[0]};
}

constexpr options::Option kRestoreOptions[] = {{"yes"}, {"undo"}};

// restore [--yes] FOLDER: --yes is the confirmation a pair's primary asks for (the restore
// makes it its peer's standby); restore --undo: no folder.
Parsed parseRestore(std::string_view name, const std::vector<std::string>& arguments)
{
    auto parsed = verbOptions(name, kRestoreOptions, "--yes і --undo", arguments);
    if (const auto* error = std::get_if<UsageError>(&parsed))
        return *error;
    const options::CommandLine& line = std::get<options::CommandLine>(parsed);
    RestoreRequest request{{}, line.has("yes"), line.has("undo")};
    // --undo is settled first because it takes no folder, so operands[0] must not be read for it.
    // --yes beside it is accepted, but restoreOrUndo hands it on only to a restore.
    if (request.undo) {
        if (auto fault = countFault("restore --undo", line.operands.size(), 0))
            return *fault;
        return request;
    }
    if (auto fault = countFault(name, line.operands.size(), 1))
        return *fault;
    if (line.operands[0].empty())
        return UsageError{"Назва теки не може бути порожньою."};
    request.folder = line.operands[0];
    return request;
}

// replication status [SECONDS]: the one action of the pair's that only reads.
Parsed parseReplication(std::string_view name, const std::vector<std::string>& arguments)
{
    // The action is required and the seconds are optional, so one or two arguments pass.
    if (auto fault = countFault(name, arguments.size(), 2, 1))
        return *fault;
    if (arguments[0] != "status")
        return UsageError{"Команда replication знає дію status."};
    LagLimit limit;
    if (arguments.size() == 2) {
        const std::string& seconds = arguments[1];
        // Only digits are let through, so a sign, a blank or a fraction is refused. Five digits at
        // most keep the value within 99999, so std::stoi can neither overflow nor throw.
        if (seconds.empty() || seconds.size() > 5 ||
            seconds.find_first_not_of("0123456789") != std::string::npos || seconds == "0")
            return UsageError{"«" + seconds + "» після replication status - не кількість секунд."};
        limit.seconds = std::stoi(seconds);
    }
    // Without a second argument the limit keeps its default of 10 seconds.
    return limit;
}

// promote --yes, switchover --yes: `refusal` says what the verb does without --yes.
Parsed confirmedOnly(std::string_view name, const std::vector<std::string>& arguments,
                     const char* refusal)
{
    // Nothing of the parsed line needs keeping: once it has passed, the confirmation is proven and
    // there are no operands.
    const auto line = confirmedLine(name, kConfirmation, "--yes", arguments, 0, refusal);
    if (const auto* error = std::get_if<UsageError>(&line))
        return *error;
    return NoArguments{};
}

constexpr options::Option kPromoteOptions[] = {{"yes"}, {"force"}};

Parsed parsePromote(std::string_view name, const std::vector<std::string>& arguments)
{
    const auto line = confirmedLine(
        name, kPromoteOptions, "--yes і --force", arguments, 0,
        "promote робить цей резервний реєстр основним: щоб підтвердити, додайте --yes.");
    if (const auto* error = std::get_if<UsageError>(&line))
        return *error;
    // --force alone never gets here, since confirmedLine refuses a line without --yes. Only force
    // is carried on; the confirmation has done its work.
    return PromoteRequest{std::get<options::CommandLine>(line).has("force")};
}

Parsed parseSwitchover(std::string_view name, const std::vector<std::string>& arguments)
{
    return confirmedOnly(name, arguments,
                         "switchover робить цей основний реєстр резервним: щоб підтвердити, "
                         "додайте --yes.");
}

// Resolves against the current working folder, so it has to run before that folder is left. "."
// and ".." are folded in the text alone, without following links. A path that is already absolute
// and normal comes back the same, so takeRegister may apply makePathsAbsolute after a hook has
// done this.
std::string absolute(const std::string& path)
{
    return std::filesystem::absolute(path).lexically_normal().string();
}

Status openImported(VerbArguments& arguments)
{
    ImportRequest& request = std::get<ImportRequest>(arguments);
    // Opened by the path as given, while the process still has its first account. The system
    // checks permission when a file is opened, so the stream stays readable after the switch to
    // the owner. If opening fails, the request is left unchanged.
    auto input = std::make_shared<std::ifstream>(request.file, std::ios::binary);
    if (!*input)
        return Status::failed("Не вдалося відкрити файл «" + request.file +
                              "»: " + std::strerror(errno) + ". Нічого не імпортовано.");
    request.input = std::move(input);
    request.file = absolute(request.file);
    return Status::done();
}

Status openExported(VerbArguments& arguments)
{
    ExportRequest& request = std::get<ExportRequest>(arguments);
    // An empty name means standard output and must stay empty, so it is neither opened nor made
    // absolute.
    if (request.file.empty())
        return Status::done();
    // An existing file is emptied at this point, before the export has read any order.
    auto output = std::make_shared<std::ofstream>(request.file, std::ios::binary | std::ios::trunc);
    if (!*output)
        return Status::failed("Не вдалося записати файл «" + request.file +
                              "»: " + std::strerror(errno) + ".");
    request.output = std::move(output);
    request.file = absolute(request.file);
    return Status::done();
}

// parseFolder has refused an empty folder, so there is a path to resolve. Nothing is opened, and
// the hook always succeeds.
Status absoluteFolder(VerbArguments& arguments)
{
    FolderArgument& folder = std::get<FolderArgument>(arguments);
    folder.folder = absolute(folder.folder);
    return Status::done();
}

Status absoluteRestored(VerbArguments& arguments)
{
    RestoreRequest& request = std::get<RestoreRequest>(arguments);
    // With --undo the folder is empty and there is no path to resolve.
    if (!request.undo)
        request.folder = absolute(request.folder);
    return Status::done();
}

// Joins the two maintenance calls behind one signature, so that on<> can take it as a template
// argument.
int restoreOrUndo(const RestoreRequest& request, const RunContext& context)
{
    return reportMaintenance(
        request.undo ? undoRestore() : restoreRegister(request.folder, request.confirmed), context);
}

// Each verb's run, on the arguments its parse read.
template <typename Arguments, int (*run)(const Arguments&, const RunContext&)>
int on(const VerbArguments& arguments, const RunContext& context)
{
    // std::get throws std::bad_variant_access on another alternative, so the Arguments named in a
    // row must be the type that the row's parse returns, as parseOrders returns YearArgument for
    // on<YearArgument, listOrders>.
    return run(std::get<Arguments>(arguments), context);
}

// For run functions that need only the context: the parsed arguments are dropped.
template <int (*run)(const RunContext&)> int alone(const VerbArguments&, const RunContext& context)
{
    return run(context);
}

// Short names for the table's columns. A row fills Verb's fields by position: name, parse, run,
// reach, making, asOwner, beforeOwner. Fields left off the end take Verb's defaults, so a row that
// needs a hook must spell out all the fields before it.
constexpr Reach kAny = Reach::AnyRegister;
constexpr Reach kHere = Reach::ThisMachine;
constexpr RegisterMaking kNever = RegisterMaking::never;
constexpr RegisterMaking kMakes = RegisterMaking::onFirstUse;

// In the order of the help text.
const Verb kVerbs[] = {
    {"years", noOperands, alone<listYears>},
    {"current-year", noOperands, alone<currentYear>},
    {"orders", parseOrders, on<YearArgument, listOrders>},
    {"show", parseShow, on<OrderKey, showOrder>},
    {"write", parseWrite, on<OrderCard, writeOrder>, kAny, kMakes},
    {"export", parseExport, on<ExportRequest, exportOrders>, kHere, kNever, true, openExported},
    {"import", parseImport, on<ImportRequest, importOrders>, kHere, kMakes, true, openImported},
    {"delete", parseDelete, on<OrderKey, deleteOrder>, kHere, kMakes},
    {"history", parseHistory, on<OrderKey, showHistory>, kHere},
    {"backup", parseFolder,
     [](const VerbArguments& a, const RunContext& c) {
         // A lambda adapts a call that takes no RunContext. It captures nothing, which is what
         // lets it convert to the plain function pointer in Verb.
         return reportMaintenance(backupRegister(std::get<FolderArgument>(a).folder), c);
     },
     kHere, kNever, true, absoluteFolder},
    {"restore", parseRestore, on<RestoreRequest, restoreOrUndo>, kHere, kNever, true,
     absoluteRestored},
    {"check", noOperands,
     [](const VerbArguments&, const RunContext& c) {
         return reportMaintenance(checkRegister(), c);
     },
     kHere},
    {"env", noOperands,
     [](const VerbArguments&, const RunContext& c) {
         // This row's asOwner is false, so takeRegister returns before it looks up the owner, and
         // the verb runs under the account that called it.
         return reportMaintenance(registerEnvironment(), c);
     },
     kHere, kNever, false},
    {"replication", parseReplication, on<LagLimit, showReplicationStatus>, kHere},
    {"promote", parsePromote,
     [](const VerbArguments& a, const RunContext& c) {
         // Read out here because the inner lambda receives only the folder. That one may capture,
         // as it is handed to changePairRole; the outer one may not, as it has to become a
         // function pointer.
         const bool force = std::get<PromoteRequest>(a).force;
         return changePairRole(
             [force](const std::string& folder) { return promoteStandby(folder, force); }, c);
     },
     kHere},
    {"rejoin", noOperands,
     [](const VerbArguments&, const RunContext& c) { return changePairRole(rejoinAsStandby, c); },
     kHere},
    {"switchover", parseSwitchover,
     [](const VerbArguments&, const RunContext& c) { return changePairRole(handOverToStandby, c); },
     kHere},
};

} // namespace

void makePathsAbsolute(VerbArguments& arguments)
{
    // An export to standard output fails this test and matches none of the branches below, so its
    // empty name is kept. Argument types not named here are left as they are.
    if (auto* request = std::get_if<ExportRequest>(&arguments); request && !request->file.empty())
        request->file = absolute(request->file);
    else if (auto* imported = std::get_if<ImportRequest>(&arguments); imported)
        imported->file = absolute(imported->file);
    else if (auto* folder = std::get_if<FolderArgument>(&arguments); folder)
        folder->folder = absolute(folder->folder);
}

// The match is exact, including case. The pointer leads into the static table, so it stays valid
// for the whole run and is not to be freed.
const Verb* findVerb(std::string_view name)
{
    const auto found = std::find_if(std::begin(kVerbs), std::end(kVerbs),
                                    [name](const Verb& verb) { return verb.name == name; });
    return found == std::end(kVerbs) ? nullptr : found;
}

const Verb& helpVerb()
{
    // Kept out of kVerbs, so findVerb does not find it. A Command starts with this verb, which
    // makes help the default when no other is set. Being a local static, it is built on the first
    // call. Reach::None lets takeRegister return at once, without choosing a register.
    static const Verb help{"--help", noOperands, alone<showHelp>, Reach::None};
    return help;
}

const Verb& versionVerb()
{
    static const Verb version{"--version", noOperands, alone<showVersion>, Reach::None};
    return version;
}

} // namespace nakazy::cli
