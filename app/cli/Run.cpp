#include "Run.h"

#include "Admin.h"
#include "Escapes.h"
#include "app/engine/OpenEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/Utf16.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace nakazy::cli {

namespace {

std::string escaped(std::u16string_view text)
{
    std::string line;
    appendEscaped(line, toUtf8(text));
    return line;
}

void printLine(std::ostream& out, std::u16string_view text)
{
    out << escaped(text) << '\n';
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

// Each order is printed as its answer arrives, and none is kept.
int listOrders(ServerLink& link, std::u16string_view year, std::ostream& out, std::ostream& err)
{
    std::string line;
    ListOrders(link, year, [&](const ListedOrder& order) {
        const auto texts = order.texts(); // the number, then the five column texts
        line.clear();
        appendEscaped(line, texts[0]);
        for (std::size_t k = 1; k < texts.size(); ++k) {
            line += '\t';
            appendEscaped(line, texts[k]);
        }
        line += '\n';
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    });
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
        << escaped(outcome.lastAnswer) << "».\n";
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
    case Command::Kind::Backup:
    case Command::Kind::Restore:
    case Command::Kind::Check:
    case Command::Kind::Env:
        return maintainRegister(command, out, err);
    case Command::Kind::ReplicationStatus:
        return showReplicationStatus(command, out, err);
    case Command::Kind::Promote:
        return changePairRole(command, out, err);
    case Command::Kind::Rejoin:
    case Command::Kind::Switchover:
        return changePairRole(command, out, err);
    }
    return kExitUsage;
}

} // namespace nakazy::cli
