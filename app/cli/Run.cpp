#include "Run.h"

#include "Escapes.h"
#include "RegisterCalls.h"
#include "Utf16.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace nakazy::cli {

namespace {

void printLine(std::ostream& out, std::u16string_view text)
{
    out << toUtf8(escapeText(text)) << '\n';
}

// A run that failed and answered nothing: the register could not be reached or read.
bool linkFailed(const ServerLink& link)
{
    return link.ResultValue().empty() && !link.ErrorText().empty();
}

int reportLinkFailure(const ServerLink& link, std::ostream& err)
{
    err << "Збій зв'язку з реєстром: " << toUtf8(link.ErrorText()) << '\n';
    return kExitUsageOrLink;
}

int listYears(ServerLink& link, std::ostream& out, std::ostream& err)
{
    for (const std::u16string& year : ListYears(link))
        printLine(out, year);
    if (link.ErrorText().empty())
        return kExitDone;
    if (linkFailed(link))
        return reportLinkFailure(link, err);
    err << toUtf8(link.ErrorText()) << '\n'; // the listing's own guard stopped it
    return kExitRefused;
}

int currentYear(ServerLink& link, std::ostream& out, std::ostream& err)
{
    const std::u16string year = CurrentYear(link);
    if (linkFailed(link))
        return reportLinkFailure(link, err);
    printLine(out, year);
    return kExitDone;
}

int listOrders(ServerLink& link, std::u16string_view year, std::ostream& out, std::ostream& err)
{
    for (const OrderRow& row : ListOrders(link, year)) {
        std::u16string line = escapeText(row.Number);
        for (const std::u16string& column : row.Columns) {
            line += u'\t';
            line += escapeText(column);
        }
        out << toUtf8(line) << '\n';
    }
    if (!link.ErrorText().empty())
        return reportLinkFailure(link, err);
    return kExitDone;
}

// The card's load: the existence test, then fields 0 to 4 whatever it answered.
int showOrder(ServerLink& link, const Command& command, std::ostream& out, std::ostream& err)
{
    std::array<std::u16string, 5> fields;
    if (IsUsableNumber(command.number)) {
        OrderExists(link, command.year, command.number);
        if (linkFailed(link))
            return reportLinkFailure(link, err);
        for (int index = 0; index <= 4; ++index) {
            fields[index] = ReadOrderField(link, command.year, command.number, index);
            if (linkFailed(link))
                return reportLinkFailure(link, err);
        }
    }
    for (const std::u16string& field : fields)
        printLine(out, field);
    return kExitDone;
}

// A server answer read as a number; nullopt when it is none ("" included).
std::optional<double> numericAnswer(std::u16string_view answer)
{
    std::string ascii;
    for (char16_t c : answer) {
        if (c > 0x7F)
            return std::nullopt;
        ascii += static_cast<char>(c);
    }
    std::size_t k = ascii.starts_with('-') ? 1 : 0;
    const std::size_t digitsStart = k;
    while (k < ascii.size() && std::isdigit(static_cast<unsigned char>(ascii[k])))
        ++k;
    bool anyDigit = k > digitsStart;
    if (k < ascii.size() && ascii[k] == '.') {
        const std::size_t fractionStart = ++k;
        while (k < ascii.size() && std::isdigit(static_cast<unsigned char>(ascii[k])))
            ++k;
        anyDigit = anyDigit || k > fractionStart;
    }
    if (!anyDigit || k != ascii.size())
        return std::nullopt;
    return std::stod(ascii);
}

std::u16string trimBlanks(std::u16string_view text)
{
    const std::size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos)
        return {};
    return std::u16string(text.substr(first, text.find_last_not_of(u' ') - first + 1));
}

// Which argument holds the piece delimiter, in words; nullopt when none does.
std::optional<std::string> pieceDelimiterHolder(const Command& command)
{
    if (HoldsPieceDelimiter(command.year))
        return "рік";
    if (HoldsPieceDelimiter(command.number))
        return "номер";
    for (std::size_t k = 0; k < command.texts.size(); ++k)
        if (HoldsPieceDelimiter(command.texts[k]))
            return "ТЕКСТ" + std::to_string(k);
    return std::nullopt;
}

// The save's writes: fields 0 to 4 with field 1 as text1 of each, up to the first refusal.
int writeOrder(const Command& command, const LinkAccess& access, std::ostream& out,
               std::ostream& err)
{
    if (const auto holder = pieceDelimiterHolder(command)) {
        err << "Не записано: " << *holder << " містить символ \"*\", а ним розділено частини "
            << "параметра запису, тож сервер не зміг би їх розрізати. Нічого не записано.\n";
        return kExitRefused;
    }
    ServerLink& link = access();
    const std::u16string number = trimBlanks(command.number);
    std::u16string answer;
    int index = 0;
    for (; index <= 4; ++index) {
        answer = WriteOrderField(link, command.year, number, index, command.texts[index],
                                 command.texts[1]);
        const std::optional<double> value = numericAnswer(answer);
        if (!value || *value == 0)
            break;
    }
    if (!link.ErrorText().empty())
        err << toUtf8(link.ErrorText()) << '\n';
    if (numericAnswer(answer) == 1.0) { // the writes ran to the end: only 0 or no number stops
        out << "ЗАПИСАНО !\n";
        return kExitDone;
    }
    err << "НЕ ЗАПИСАНО ! Поле " << std::min(index, 4) << ", відповідь сервера: «"
        << toUtf8(escapeText(answer)) << "».\n";
    return kExitRefused;
}

} // namespace

int runCommand(const Command& command, const LinkAccess& link, std::ostream& out, std::ostream& err)
{
    switch (command.kind) {
    case Command::Kind::Help:
        out << usageText();
        return kExitDone;
    case Command::Kind::Years:
        return listYears(link(), out, err);
    case Command::Kind::CurrentYear:
        return currentYear(link(), out, err);
    case Command::Kind::Orders:
        return listOrders(link(), command.year, out, err);
    case Command::Kind::Show:
        return showOrder(link(), command, out, err);
    case Command::Kind::Write:
        return writeOrder(command, link, out, err);
    }
    return kExitUsageOrLink;
}

} // namespace nakazy::cli
