#include "Run.h"

#include "Admin.h"
#include "Escapes.h"
#include "OpenEngine.h"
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

int reportLinkFailure(const ServerLink& link, std::ostream& err)
{
    err << "Збій зв'язку з реєстром: " << toUtf8(link.ErrorText()) << '\n';
    return kExitRegister;
}

int listYears(ServerLink& link, std::ostream& out, std::ostream& err)
{
    for (const std::u16string& year : ListYears(link))
        printLine(out, year);
    if (link.ErrorText().empty())
        return kExitDone;
    if (link.linkFailed())
        return reportLinkFailure(link, err);
    err << toUtf8(link.ErrorText()) << '\n'; // the listing's own guard stopped it
    return kExitRefused;
}

int currentYear(ServerLink& link, std::ostream& out, std::ostream& err)
{
    const std::u16string year = CurrentYear(link);
    if (link.linkFailed())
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
    if (link.ErrorText().empty())
        return kExitDone;
    if (link.linkFailed())
        return reportLinkFailure(link, err);
    err << toUtf8(link.ErrorText()) << '\n'; // an error of the server's code stopped it
    return kExitRefused;
}

// The card's load: the existence test, then fields 0 to 4 whatever it answered.
int showOrder(ServerLink& link, const Command& command, std::ostream& out, std::ostream& err)
{
    CardTexts fields;
    if (namesOneOrder(command.number)) {
        OrderExists(link, command.year, command.number);
        if (link.linkFailed())
            return reportLinkFailure(link, err);
        for (int index = 0; index < kFieldCount; ++index) {
            fields[index] = ReadOrderField(link, command.year, command.number, index);
            if (link.linkFailed())
                return reportLinkFailure(link, err);
        }
    }
    for (const std::u16string& field : fields)
        printLine(out, field);
    return kExitDone;
}

std::u16string trimBlanks(std::u16string_view text)
{
    const std::size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos)
        return {};
    return std::u16string(text.substr(first, text.find_last_not_of(u' ') - first + 1));
}

// The save's writes: fields 0 to 4 with field 1 as text1 of each, up to the first refusal.
int writeOrder(const Command& command, const LinkAccess& access, std::ostream& out,
               std::ostream& err)
{
    if (cardHoldsPieceDelimiter(command.year, command.number, command.texts)) {
        err << "Не записано: рік, номер або текст містить символ \"*\", а ним розділено частини "
            << "параметра запису, тож сервер не зміг би їх розрізати. Нічого не записано.\n";
        return kExitRefused;
    }
    ServerLink& link = access();
    const SaveOutcome outcome =
        writeOrderCard(link, command.year, trimBlanks(command.number), command.texts);
    const std::u16string report = link.ErrorText();
    if (outcome.verdict == SaveVerdict::Refused && link.linkFailed())
        return reportLinkFailure(link, err);
    if (!report.empty())
        err << toUtf8(report) << '\n';
    if (outcome.verdict == SaveVerdict::Written) {
        out << "ЗАПИСАНО !\n";
        return kExitDone;
    }
    err << "НЕ ЗАПИСАНО ! Поле " << outcome.lastIndex << ", відповідь сервера: «"
        << toUtf8(escapeText(outcome.lastAnswer)) << "».\n";
    return kExitRefused;
}

} // namespace

int runCommand(const Command& command, const LinkAccess& link, std::ostream& out, std::ostream& err)
{
    if (isAdministration(command.kind) && registerIsRemote()) {
        err << "Ця команда виконується лише на машині, де зберігається реєстр: тут його веде "
            << "сервер реєстру, тож виконайте її там.\n";
        return kExitRefused;
    }
    switch (command.kind) {
    case Command::Kind::Help:
        out << usageText();
        return kExitDone;
    case Command::Kind::Version:
        out << versionLine("nakazy-cli") << '\n';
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
    case Command::Kind::Export:
        return exportOrders(command, link, out, err);
    case Command::Kind::Import:
        return importOrders(command, link, out, err);
    case Command::Kind::Delete:
        return deleteOrder(command, link, out, err);
    case Command::Kind::History:
        return showHistory(command, link, out, err);
    }
    return kExitUsage;
}

} // namespace nakazy::cli
