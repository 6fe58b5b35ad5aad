/*
 * Carries out the verbs that read or write orders through a ServerLink, printing results to the
 * context's out and reports to its err, and returns the program's exit status. runCommand turns
 * away a ThisMachine verb on a remote register, then calls the verb's run function, which comes
 * back to the functions here with typed arguments. Each register call is followed by a look at the
 * link: a failed link gives kExitRegister, while in the listings an error text without a link
 * failure gives kExitRefused.
 */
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
    // Escaping comes after the conversion to UTF-8, because appendEscaped works on bytes. A text
    // with a line feed inside still prints as one line.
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

// Only the space U+0020 is cut, so a tab stays. For "  12 " first is 2 and the last non-blank is
// 3, so 3 - 2 + 1 = 2 characters remain: "12". A text of blanks alone becomes empty.
std::u16string trimBlanks(std::u16string_view text)
{
    const std::size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos)
        return {};
    return std::u16string(text.substr(first, text.find_last_not_of(u' ') - first + 1));
}

} // namespace

int showHelp(const RunContext& context)
{
    context.out << usageText();
    return kExitDone;
}

int showVersion(const RunContext& context)
{
    context.out << versionLine("nakazy-cli") << '\n';
    return kExitDone;
}

int listYears(const RunContext& context)
{
    ServerLink& link = context.link();
    std::ostream& out = context.out;
    std::ostream& err = context.err;
    // The years that came back are printed before the error is looked at, so output may precede a
    // non-zero status.
    for (const std::u16string& year : ListYears(link))
        printLine(out, year);
    if (link.ErrorText().empty())
        return kExitDone;
    if (link.linkFailed())
        return reportLinkFailure(link, err);
    err << toUtf8(link.ErrorText()) << '\n'; // the listing's own guard stopped it
    return kExitRefused;
}

int currentYear(const RunContext& context)
{
    ServerLink& link = context.link();
    std::ostream& err = context.err;
    const std::u16string year = CurrentYear(link);
    if (link.linkFailed())
        return reportLinkFailure(link, err);
    printLine(context.out, year);
    return kExitDone;
}

// Each order is printed as its answer arrives, and none is kept.
int listOrders(const YearArgument& year, const RunContext& context)
{
    ServerLink& link = context.link();
    std::ostream& out = context.out;
    std::ostream& err = context.err;
    std::string line;
    ListOrders(link, year.year, [&](const ListedOrder& order) {
        const auto texts = order.texts(); // the number, then the five column texts
        // One buffer serves all orders of the listing. Tabs and line feeds inside the texts are
        // escaped, so a raw tab only separates columns and a raw line feed only ends an order.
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
int showOrder(const OrderKey& key, const RunContext& context)
{
    ServerLink& link = context.link();
    std::ostream& err = context.err;
    CardTexts fields;
    // A number that names no single order makes no call: the fields stay empty, are printed as
    // empty lines, and the status is still kExitDone.
    if (namesOneOrder(key.number)) {
        OrderExists(link, key.year, key.number);
        if (link.linkFailed())
            return reportLinkFailure(link, err);
        for (int index = 0; index < kFieldCount; ++index) {
            fields[index] = ReadOrderField(link, key.year, key.number, index);
            if (link.linkFailed())
                return reportLinkFailure(link, err);
        }
    }
    // Printed only after the last field is read, so a link that fails midway leaves no partial
    // card on the output.
    for (const std::u16string& field : fields)
        printLine(context.out, field);
    return kExitDone;
}

// The save's writes: fields 0 to 4 with field 1 as text1 of each, up to the first refusal.
int writeOrder(const OrderCard& card, const RunContext& context)
{
    std::ostream& out = context.out;
    std::ostream& err = context.err;
    // Tested before context.link(), so a refused card never reaches for the register.
    if (cardHoldsPieceDelimiter(card.year, card.number, card.texts)) {
        err << "Не записано: рік, номер або текст містить символ \"*\", а ним розділено частини "
            << "параметра запису, тож сервер не зміг би їх розрізати. Нічого не записано.\n";
        return kExitRefused;
    }
    ServerLink& link = context.link();
    const SaveOutcome outcome =
        writeOrderCard(link, card.year, trimBlanks(card.number), card.texts);
    const std::u16string report = link.ErrorText();
    // The link is asked first: after a failure there is no server answer to quote in the message
    // below.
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

int runCommand(const Command& command, const LinkAccess& link, std::ostream& out, std::ostream& err)
{
    if (command.verb->reach == Reach::ThisMachine && registerIsRemote()) {
        err << "Ця команда виконується лише на машині, де зберігається реєстр: тут його веде "
            << "сервер реєстру, тож виконайте її там.\n";
        return kExitRefused;
    }
    return command.verb->run(command.arguments, RunContext{link, out, err});
}

} // namespace nakazy::cli
