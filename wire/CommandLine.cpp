/*
 * Turns a program's arguments into options and operands, or into the first problem worth telling,
 * with Qt's parser doing the splitting. Arguments are first rewritten so that Qt sees only the
 * spellings accepted here as options, and everything it hands back is turned into the original
 * bytes again. Qt's own error texts are not used: the cause of a failed parse is worked out from
 * the names, counts and values it reports. Settings from a file are added afterwards to the parsed
 * line, where an option already given wins, so the command line has to be parsed first.
 */
#include "CommandLine.h"

#include "SettingsFile.h"

#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>

namespace nakazy::options {

namespace {

// Each byte of an argument is read as the Latin-1 character of its value and written back the
// same, so that any bytes come back as given. An argument that Qt would take for an option or
// for the end of the options ("-x", "-", "--") but that is an operand here is marked with a
// character no such reading gives, and unmarked when Qt hands it back.
constexpr char16_t kOperandMark = u'\uE000';

QString fromBytes(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string toBytes(const QString& text)
{
    // Latin-1 ends at U+00FF, so a leading U+E000 can only be the mark. An operand "-" goes to Qt
    // as the mark and "-", and comes back as "-"; text without the mark, such as the value in
    // "--name=value", is converted whole.
    const bool marked = text.startsWith(QChar(kOperandMark));
    const QByteArray bytes = (marked ? text.mid(1) : text).toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Matches the long name or the letter, without dashes. The result points into the caller's
// `options`, which must outlive it; null means no such option.
const Option* optionSpelled(std::span<const Option> options, std::string_view spelled)
{
    const auto found = std::find_if(options.begin(), options.end(), [spelled](const Option& o) {
        return o.name == spelled || (o.letter != 0 && spelled == std::string_view(&o.letter, 1));
    });
    return found == options.end() ? nullptr : &*found;
}

bool isLetterOf(std::span<const Option> options, char letter)
{
    return std::any_of(options.begin(), options.end(),
                       [letter](const Option& o) { return o.letter != 0 && o.letter == letter; });
}

// "--name", "--name=value", and the one-letter spellings "-h"; Qt would take "--h" for "-h" too.
bool takenAsOption(std::span<const Option> options, const std::string& argument)
{
    // With a letter h, "--h" becomes an operand instead of passing for "-h". A longer "--name" is
    // an option even when unknown, so that Qt can report it.
    if (argument.size() == 3 && argument.starts_with("--") && isLetterOf(options, argument[2]))
        return false;
    if (argument.size() > 2 && argument.starts_with("--"))
        return true;
    // Only two characters with a known letter count: "-9" with no such letter, or "-abc", is an
    // operand, so letters cannot be joined. A lone "--" is an operand too and does not end the
    // options.
    return argument.size() == 2 && argument[0] == '-' && argument[1] != '-' &&
           isLetterOf(options, argument[1]);
}

QStringList forQt(std::span<const Option> options, const std::vector<std::string>& arguments)
{
    QStringList list{QStringLiteral("program")}; // Qt passes over the first, a program's name
    // A value written as an argument of its own is marked as well, since it cannot be told from an
    // operand here; the mark comes off when the value is read.
    for (const std::string& argument : arguments)
        list << (takenAsOption(options, argument) ? fromBytes(argument)
                                                  : QChar(kOperandMark) + fromBytes(argument));
    return list;
}

void addOptions(QCommandLineParser& parser, std::span<const Option> options)
{
    for (const Option& option : options) {
        QStringList names{fromBytes(option.name)};
        if (option.letter != 0)
            names.prepend(QString(QChar(option.letter)));
        // Qt takes an option to want a value only when it has a value name, so the word matters by
        // being there, not by its text.
        parser.addOption(option.takesValue ? QCommandLineOption(names, {}, QStringLiteral("value"))
                                           : QCommandLineOption(names));
    }
}

// The argument that named an unknown option, as it was written.
Problem unknownOption(const QString& name, const std::vector<std::string>& arguments)
{
    // An unknown name is always a long one, since an unknown letter was passed as an operand. For
    // "--colour=red" the option is "--colour" and the written form is the whole argument.
    const std::string option = "--" + toBytes(name);
    const auto written = std::find_if(arguments.begin(), arguments.end(), [&](const auto& a) {
        return a == option || a.starts_with(option + "=");
    });
    return {Problem::Kind::Unknown, option, written == arguments.end() ? option : *written};
}

// Qt's parse failed with no unknown option: a flag was given a value.
Problem valueOfAFlag(std::span<const Option> options, const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        const auto equals = argument.find('=');
        if (!argument.starts_with("--") || equals == std::string::npos)
            continue;
        const Option* option = optionSpelled(options, argument.substr(2, equals - 2));
        // In "--verbose=1" the "=" is at 9, so the 7 characters from 2 give "verbose". Options
        // that take values are passed over, as "=" is right for them.
        if (option && !option->takesValue)
            return {Problem::Kind::UnexpectedValue, argument.substr(0, equals), argument};
    }
    return {Problem::Kind::UnexpectedValue, "--", "--"};
}

// One option however it was spelled: "-h --help" makes a single entry, spelled "-h" as first
// given, with a count of 2.
struct Occurrences
{
    const Option* option;
    std::string spelling;
    int count = 0;
};

// The options found, each under its long name, in the order first given.
std::vector<Occurrences> occurrencesOf(const QCommandLineParser& parser,
                                       std::span<const Option> options)
{
    std::vector<Occurrences> found;
    // Qt lists a name once for each time it was given, repeats included, which is what makes
    // counting possible.
    for (const QString& spelled : parser.optionNames()) {
        const std::string name = toBytes(spelled);
        const Option* option = optionSpelled(options, name);
        const auto same = std::find_if(found.begin(), found.end(), [option](const Occurrences& o) {
            return o.option == option;
        });
        if (same != found.end())
            ++same->count;
        else
            found.push_back({option, (name.size() == 1 ? "-" : "--") + name, 1});
    }
    return found;
}

} // namespace

// The pointer is into `options` and is void once an option is added to the line, as
// addSettingsFile may do.
const Given* CommandLine::find(std::string_view name) const
{
    const auto found = std::find_if(options.begin(), options.end(),
                                    [name](const Given& given) { return given.name == name; });
    return found == options.end() ? nullptr : &*found;
}

std::string Problem::message() const
{
    switch (kind) {
    case Kind::Unknown:
        return "Невідомий параметр «" + option + "».";
    case Kind::MissingValue:
        return "Параметр " + option + " потребує значення.";
    case Kind::UnexpectedValue:
        return "Параметр " + option + " не приймає значення.";
    case Kind::Twice:
        break;
    }
    return "Параметр " + option + " вказано двічі.";
}

std::variant<CommandLine, Problem> parseCommandLine(std::span<const Option> options,
                                                    const std::vector<std::string>& arguments,
                                                    Operands operands)
{
    QCommandLineParser parser;
    // In this mode the first operand ends the options: what follows it, even "--name", comes back
    // among the operands as written.
    if (operands == Operands::EndOptions)
        parser.setOptionsAfterPositionalArgumentsMode(
            QCommandLineParser::ParseAsPositionalArguments);
    addOptions(parser, options);
    const bool parsed = parser.parse(forQt(options, arguments));
    // Unknown names are ruled out first, so every name counted below belongs to an entry of
    // `options` and its pointer can be followed.
    if (!parser.unknownOptionNames().isEmpty())
        return unknownOption(parser.unknownOptionNames().front(), arguments);
    const std::vector<Occurrences> found = occurrencesOf(parser, options);
    CommandLine line;
    for (const Occurrences& each : found) {
        const std::string name(each.option->name);
        const QStringList values = parser.values(fromBytes(name));
        // Fewer values than occurrences means one was left without: "--file a --file" counts 2 but
        // has 1 value. This is told before the repetition is.
        if (each.option->takesValue && values.size() < each.count)
            return Problem{Problem::Kind::MissingValue, "--" + name, each.spelling};
        // Only the first value is kept, as a repeated option is refused below. The empty place
        // marks an option from the command line.
        line.options.push_back(
            {name, each.spelling, values.isEmpty() ? "" : toBytes(values[0]), ""});
    }
    // Unknown names and missing values have been returned by now, so a parse that still failed is
    // put down to a flag with a value.
    if (!parsed)
        return valueOfAFlag(options, arguments);
    for (const Occurrences& each : found)
        if (each.count > 1)
            return Problem{Problem::Kind::Twice, "--" + std::string(each.option->name),
                           each.spelling};
    for (const QString& operand : parser.positionalArguments())
        line.operands.push_back(toBytes(operand));
    return line;
}

// Settings are checked and added one by one, so a failure midway leaves those before it in `line`;
// a file that cannot be read leaves it untouched.
Status addSettingsFile(CommandLine& line, std::span<const Option> options, const std::string& file)
{
    const remote::SettingsFileContents contents = remote::readSettingsFile(file);
    if (const auto* error = std::get_if<remote::SettingsFileError>(&contents))
        return Status::failed(error->message);
    for (const remote::Setting& setting : std::get<std::vector<remote::Setting>>(contents)) {
        const std::string place = remote::placeOf(file, setting.line);
        // Only the long name is matched here; a one-letter spelling is not accepted in the file.
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const Option& o) { return o.name == setting.name; });
        if (option == options.end())
            return Status::failed(place + ": Невідомий параметр «--" + setting.name + "».");
        // A flag is refused as well, since a setting always carries a value.
        if (option->commandLineOnly || !option->takesValue)
            return Status::failed(place + ": «" + setting.name +
                                  "» задають лише в командному рядку.");
        // What the command line gave stays; the file only fills in the rest, each with its place
        // so that a later complaint about the value can point to it.
        if (!line.has(setting.name))
            line.options.push_back({setting.name, "--" + setting.name, setting.value, place});
    }
    return Status::done();
}

// An option from the command line has no place, and its message is returned unchanged.
std::string toldAt(const Given& given, const std::string& message)
{
    return given.place.empty() ? message : given.place + ": " + message;
}

} // namespace nakazy::options
