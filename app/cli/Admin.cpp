/*
 * Carries out the administrator's commands on the register and turns each result into printed text
 * and an exit status. Export, import, delete and history go through the ServerLink that the
 * context hands out, and a failed call is read back from that link's error text. An import moves
 * through stages that share one ImportFile: the text is checked whole, compared with the stored
 * years, counted, and only then written order by order. Maintenance results arrive finished and
 * are only printed, while the replication commands first look up the local register and work on
 * its folder.
 */
#include "Admin.h"

#include "Csv.h"
#include "Escapes.h"
#include "Run.h"
#include "app/engine/RemoteMaker.h"
#include "register/Maintenance.h"
#include "register/Opening.h"
#include "replication/Replication.h"
#include "serverlink/AdminCalls.h"
#include "serverlink/Utf16.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>

namespace nakazy::cli {

namespace {

// The longest string of M in bytes: an order's record (year, number and the five texts joined
// by "*") must not be longer, nor may the parameter that writes it.
constexpr std::size_t kLongestRecord = 1048576;
// Caps the lines listed for a refused import and for a dry run, so a wholly bad file does not
// flood the terminal.
constexpr std::size_t kFaultsShown = 20;

// Takes the error from the link itself, so it belongs right after the failed call. A broken
// connection gives the register status and any other error the refused status, which lets scripts
// tell the two apart.
int reportFailedRun(const ServerLink& link, std::ostream& err)
{
    if (link.linkFailed()) {
        err << "Збій зв'язку з реєстром: " << toUtf8(link.ErrorText()) << '\n';
        return kExitRegister;
    }
    err << toUtf8(link.ErrorText()) << '\n';
    return kExitRefused;
}

// The column order must match exportHeader(): year, number, then the texts by index. rowFault and
// readImportRows read the columns back by these positions.
std::vector<std::string> exportRow(const StoredOrder& order)
{
    std::vector<std::string> row{toUtf8(order.year), toUtf8(order.number)};
    for (const std::u16string& text : order.texts)
        row.push_back(toUtf8(text));
    return row;
}

// The number without leading zeros, as the register keeps it.
std::string canonicalNumber(const std::string& digits)
{
    // "007" becomes "7". A string of zeros has no other digit to start from and becomes "0", and
    // so does an empty one.
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

// What is wrong with one row of an import, "" when nothing.
std::string rowFault(const CsvRecord& record)
{
    // This check comes first because the lines below, and readImportRows after them, index the
    // fields without testing the size again.
    if (record.fields.size() != exportHeader().size())
        return "стовпців " + std::to_string(record.fields.size()) + ", а має бути " +
               std::to_string(exportHeader().size()) + " (рік, номер, поля 0-4)";
    const std::string& year = record.fields[0];
    const std::string number = record.fields[1];
    if (year.empty())
        return "рік порожній";
    if (year.size() > kLongestYearBytes)
        return "рік довший за " + std::to_string(kLongestYearBytes) + " байтів UTF-8";
    if (!isUsableNumber(fromUtf8(number)))
        return "номер «" + number + "» не з самих цифр 0-9";
    // Leading zeros do not count towards the limit: "000123" has three significant digits.
    if (canonicalNumber(number).size() > kMostNumberDigits)
        return "номер має понад " + std::to_string(kMostNumberDigits) + " значущих цифр";
    // Starts with the separators, one fewer than the parts: seven fields take six "*". A four-byte
    // year, a two-digit number and five texts of 10 bytes then give 6 + 4 + 2 + 50 = 62 bytes.
    std::size_t length = record.fields.size() - 1;
    for (std::size_t k = 0; k < record.fields.size(); ++k) {
        // A "*" inside a part would shift the parts after it when the record is split. Column 2 is
        // text 0, hence k - 2; the number in column 1 has already passed the digit check and does
        // not get here.
        if (record.fields[k].find('*') != std::string::npos)
            return (k == 0 ? std::string("рік") : "поле " + std::to_string(k - 2)) +
                   " містить символ \"*\", яким розділено частини запису";
        length += record.fields[k].size();
    }
    if (length > kLongestRecord)
        return "запис наказу довший за найдовший рядок M (1 МіБ): " + std::to_string(length) +
               " байтів";
    return {};
}

// Whole seconds in this machine's time zone, with the fraction dropped: 1500000 microseconds is
// second 1. The offset is printed too, so times around a clock change stay distinct. An empty
// string means strftime could not fit the text.
std::string localTime(std::int64_t microseconds)
{
    const std::time_t seconds = static_cast<std::time_t>(microseconds / 1000000);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[64];
    return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &parts) ? text : "";
}

// For texts printed inside a one-line message or a tab-separated row, where a raw tab or line feed
// would break the layout.
std::string escaped(std::u16string_view text)
{
    std::string out;
    appendEscaped(out, toUtf8(text));
    return out;
}

int exitStatus(MaintenanceOutcome::Status status)
{
    switch (status) {
    case MaintenanceOutcome::Status::Done:
        return kExitDone;
    case MaintenanceOutcome::Status::Refused:
        return kExitRefused;
    case MaintenanceOutcome::Status::Failed:
        return kExitRegister;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can point out a status added later.
    return kExitRegister;
}

// The separator of an import's file, as its header row shows it: after "рік", the comma of
// RFC 4180, or the semicolon or tab an export --separator wrote.
char separatorOfHeader(std::string_view text)
{
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    const std::string& first = exportHeader().front();
    // The size test keeps the index in range when the text ends right after the first column name.
    // "рік;номер" gives the semicolon; a header that starts otherwise falls to the comma, and
    // readImportFile then compares it in full.
    if (text.starts_with(first) && text.size() > first.size() &&
        (text[first.size()] == ';' || text[first.size()] == '\t'))
        return text[first.size()];
    return ',';
}

// How an order of an import stands to the register.
enum class Comparison
{
    New,
    Changed,
    Unchanged,
};

// Each order against the register: the years of the file are read whole, once each. nullopt
// when a run failed.
std::optional<std::vector<Comparison>> compareWithStored(ServerLink& link,
                                                         const std::vector<StoredOrder>& orders)
{
    // Year, then number, then texts. Lookups match only because import numbers have lost their
    // leading zeros before they get here.
    std::map<std::u16string, std::map<std::u16string, CardTexts>> stored;
    for (const StoredOrder& order : orders) {
        if (stored.contains(order.year))
            continue;
        const std::optional<std::vector<StoredOrder>> year = ReadWholeYear(link, order.year);
        if (!year)
            return std::nullopt;
        // Makes an entry even when the year holds no orders, so contains() finds it and later rows
        // of that year do not cause another read.
        auto& numbers = stored[order.year];
        for (const StoredOrder& each : *year)
            numbers.emplace(each.number, each.texts);
    }
    // Parallel to `orders`: compared[k] speaks of orders[k], and importOrders and writeImported
    // index both with the same k.
    std::vector<Comparison> compared;
    for (const StoredOrder& order : orders) {
        const auto& numbers = stored[order.year];
        const auto found = numbers.find(order.number);
        compared.push_back(found == numbers.end()         ? Comparison::New
                           : found->second == order.texts ? Comparison::Unchanged
                                                          : Comparison::Changed);
    }
    return compared;
}

struct ImportCounts
{
    std::size_t fresh = 0;
    std::size_t changed = 0;
    std::size_t unchanged = 0;
};

// An import's file read and checked whole: its orders with the line of each, or its faults.
struct ImportFile
{
    // `orders` and `lines` grow together, so lines[k] is the file line of orders[k]. When `faults`
    // is not empty the orders are only those of the good rows and must not be written.
    std::vector<StoredOrder> orders;
    std::vector<std::size_t> lines;
    std::vector<std::string> faults;
};

// The orders of the rows after the header; any row's fault, and an order given twice.
void readImportRows(const CsvTable& table, ImportFile& read)
{
    std::map<std::pair<std::string, std::string>, std::size_t> seen;
    // Record 0 is the header. With no records at all the loop does not run.
    for (std::size_t k = 1; k < table.records.size(); ++k) {
        const CsvRecord& record = table.records[k];
        std::string fault = rowFault(record);
        if (fault.empty()) {
            // The key holds the number without leading zeros, so rows for 2024/7 and 2024/007
            // count as the same order.
            const auto key = std::pair{record.fields[0], canonicalNumber(record.fields[1])};
            // emplace leaves an existing entry alone, so a third copy also names the line of the
            // first. Rows with a fault of their own do not enter the map.
            if (const auto [where, fresh] = seen.emplace(key, record.line); !fresh)
                fault = "наказ " + key.first + "/" + key.second + " уже є в рядку " +
                        std::to_string(where->second);
        }
        if (!fault.empty()) {
            read.faults.push_back("рядок " + std::to_string(record.line) + ": " + fault);
            // Goes on to the next row instead of stopping, so one run reports the faults of the
            // whole file.
            continue;
        }
        StoredOrder order{
            fromUtf8(record.fields[0]), fromUtf8(canonicalNumber(record.fields[1])), {}};
        // Skips year and number: text 0 is column 2. rowFault has already made sure that the
        // columns are there.
        for (int index = 0; index < kFieldCount; ++index)
            order.texts[index] = fromUtf8(record.fields[index + 2]);
        read.orders.push_back(std::move(order));
        read.lines.push_back(record.line);
    }
}

ImportFile readImportFile(const std::string& text)
{
    ImportFile read;
    if (const std::size_t at = invalidUtf8At(text); at != std::string::npos) {
        const std::size_t line = 1 + std::count(text.begin(), text.begin() + at, '\n');
        read.faults.push_back("рядок " + std::to_string(line) +
                              ": текст не в UTF-8 (перекодуйте файл, наприклад: iconv -f CP1251 "
                              "-t UTF-8)");
        return read;
    }
    const CsvTable table = readCsv(text, separatorOfHeader(text));
    // A file whose first record is already broken has no records either, but it has a CSV fault,
    // which is reported at the end instead.
    if (table.records.empty() && !table.fault) {
        read.faults.push_back("файл порожній: немає навіть рядка заголовка");
        return read;
    }
    // A wrong header does not stop the check; the rows below are still examined and their faults
    // join the list.
    if (!table.records.empty() && table.records.front().fields != exportHeader())
        read.faults.push_back("рядок 1: не заголовок «рік,номер,поле 0,...,поле 4»");
    readImportRows(table, read);
    if (table.fault)
        read.faults.push_back("рядок " + std::to_string(table.fault->line) + ": " +
                              table.fault->what);
    return read;
}

// Serves both bad rows and changes made without --replace. It says that nothing was written, so
// call it only before writeImported. With 23 faults it prints 20 and then says that 3 more remain.
int refuseImport(const std::string& file, const std::vector<std::string>& faults, std::ostream& err)
{
    err << "Файл «" << file << "» не імпортовано, нічого не записано:\n";
    for (std::size_t k = 0; k < faults.size() && k < kFaultsShown; ++k)
        err << "  " << faults[k] << '\n';
    if (faults.size() > kFaultsShown)
        err << "  ... і ще рядків із помилками: " << faults.size() - kFaultsShown << '\n';
    return kExitRefused;
}

void reportDryRun(const ImportCounts& counts, const std::vector<std::string>& changes, bool replace,
                  std::ostream& out)
{
    out << "Нових наказів: " << counts.fresh << "\nЗмінених наказів: " << counts.changed
        << "\nБез змін: " << counts.unchanged << '\n';
    for (std::size_t k = 0; k < changes.size() && k < kFaultsShown; ++k)
        out << "  " << changes[k] << '\n';
    // The hint about --replace appears only when a real run with the same options would be
    // refused.
    out << "Нічого не записано (--dry-run)"
        << (counts.changed > 0 && !replace
                ? "; без --replace імпорт не прийняв би файлу, що змінює накази реєстру"
                : "")
        << ".\n";
}

ImportCounts countOf(const std::vector<Comparison>& compared)
{
    ImportCounts counts;
    // The conditional expression yields one of the three counters itself, not a copy, so ++ raises
    // the chosen one.
    for (Comparison each : compared)
        ++(each == Comparison::New       ? counts.fresh
           : each == Comparison::Changed ? counts.changed
                                         : counts.unchanged);
    return counts;
}

// The new and changed orders written, each in one transaction, up to the first refused.
int writeImported(ServerLink& link, const ImportFile& read, const std::vector<Comparison>& compared,
                  const ImportCounts& counts, const RunContext& context)
{
    std::size_t written = 0;
    for (std::size_t k = 0; k < read.orders.size(); ++k) {
        if (compared[k] == Comparison::Unchanged)
            continue;
        // Only the answer "1" counts as written; any other answer stops the import here. Orders
        // written earlier stay in the register, since each has its own transaction.
        if (WriteWholeOrder(link, read.orders[k]) == u"1") {
            ++written;
            continue;
        }
        std::ostream& err = context.err;
        err << "Рядок " << read.lines[k] << ": наказ не записано. ";
        // An empty error text means the call ran but the order was not accepted. In that case
        // reportFailedRun is not called, and the line is ended below.
        const int status = link.ErrorText().empty() ? kExitRefused : reportFailedRun(link, err);
        if (link.ErrorText().empty())
            err << '\n';
        // The total leaves out unchanged orders: if the third of five to be written fails, this
        // reads 2 of 5.
        err << "Записано наказів: " << written << " з " << counts.fresh + counts.changed
            << " (рядки до " << read.lines[k] << "); решту не записано.\n";
        return status;
    }
    context.out << "Імпортовано наказів: " << written;
    if (counts.changed > 0 || counts.unchanged > 0)
        context.out << " (нових: " << counts.fresh << ", замінено: " << counts.changed
                    << "); без змін, не записано: " << counts.unchanged;
    context.out << ".\n";
    return kExitDone;
}

std::string actionWords(const Change& change)
{
    if (change.action == u"delete")
        return "вилучено";
    if (change.action == u"write")
        return "записано";
    return escaped(change.action);
}

} // namespace

// One list for the export's first row, the import's header check, its column count and the search
// for the separator. Changing a name or adding a column makes import refuse files exported before.
const std::vector<std::string>& exportHeader()
{
    static const std::vector<std::string> header{"рік",    "номер",  "поле 0", "поле 1",
                                                 "поле 2", "поле 3", "поле 4"};
    return header;
}

int exportOrders(const ExportRequest& request, const RunContext& context)
{
    std::ostream& out = context.out;
    std::ostream& err = context.err;
    ServerLink& link = context.link();
    std::vector<std::u16string> years;
    if (request.year) {
        years.push_back(*request.year);
    } else {
        years = ListYears(link);
        // The list alone cannot show a failure, because an empty register has no years either; the
        // error text decides.
        if (!link.ErrorText().empty())
            return reportFailedRun(link, err);
    }
    // The whole CSV is built in memory before a path is opened below, so a year that fails to read
    // does not leave that file cut short.
    std::string text(kByteOrderMark);
    text += csvRow(exportHeader(), request.separator);
    std::size_t orders = 0;
    for (const std::u16string& year : years) {
        const std::optional<std::vector<StoredOrder>> stored = ReadWholeYear(link, year);
        if (!stored)
            return reportFailedRun(link, err);
        for (const StoredOrder& order : *stored)
            text += csvRow(exportRow(order), request.separator);
        orders += stored->size();
    }
    // Standard output carries nothing but the CSV here; the count of orders is printed only when a
    // file was named.
    if (request.file.empty()) {
        out << text;
        return kExitDone;
    }
    std::ofstream opened;
    // A stream that came open with the request is preferred; otherwise the path is opened here, in
    // binary mode so that line ends are written as they are.
    std::ostream* file = request.output.get();
    if (!file) {
        opened.open(request.file, std::ios::binary | std::ios::trunc);
        file = &opened;
    }
    if (*file)
        *file << text;
    // Flushing, and closing a file opened here, brings out write errors that buffering would hide,
    // such as a full disk. The state is tested only after both.
    file->flush();
    if (opened.is_open())
        opened.close();
    if (!*file) {
        err << "Не вдалося записати файл «" << request.file << "»: " << std::strerror(errno)
            << ".\n";
        return kExitRefused;
    }
    out << "Експортовано наказів: " << orders << ".\n";
    return kExitDone;
}

int importOrders(const ImportRequest& request, const RunContext& context)
{
    std::ifstream opened;
    if (!request.input)
        opened.open(request.file, std::ios::binary);
    std::istream& file = request.input ? *request.input : opened;
    if (!file) {
        context.err << "Не вдалося відкрити файл «" << request.file << "»: " << std::strerror(errno)
                    << ". Нічого не імпортовано.\n";
        return kExitRefused;
    }
    // Stream-buffer iterators take each byte as it is, white space included, which the encoding
    // check and the line numbers depend on.
    const ImportFile read = readImportFile(
        std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
    if (!read.faults.empty())
        return refuseImport(request.file, read.faults, context.err);

    // The link is asked for only once the file has passed every check, so a bad file is refused
    // without a register call.
    ServerLink& link = context.link();
    std::optional<std::vector<Comparison>> compared = compareWithStored(link, read.orders);
    if (!compared)
        return reportFailedRun(link, context.err);
    const ImportCounts counts = countOf(*compared);
    std::vector<std::string> changes;
    for (std::size_t k = 0; k < read.orders.size(); ++k)
        if ((*compared)[k] == Comparison::Changed)
            changes.push_back("рядок " + std::to_string(read.lines[k]) + ": наказ " +
                              toUtf8(read.orders[k].year) + "/" + toUtf8(read.orders[k].number) +
                              " уже є в реєстрі з іншими текстами");
    // Comes before the --replace test: a dry run lists changed orders and succeeds even where the
    // real import would be refused.
    if (request.dryRun) {
        reportDryRun(counts, changes, request.replace, context.out);
        return kExitDone;
    }
    if (!changes.empty() && !request.replace) {
        const int status = refuseImport(request.file, changes, context.err);
        context.err << "Файл змінив би накази, що вже є в реєстрі: щоб замінити їх, додайте "
                       "--replace; щоб переглянути, що зміниться, - --dry-run.\n";
        return status;
    }
    return writeImported(link, read, *compared, counts, context);
}

int deleteOrder(const OrderKey& key, const RunContext& context)
{
    std::ostream& err = context.err;
    ServerLink& link = context.link();
    if (DeleteOrder(link, key.year, key.number) == u"1") {
        context.out << "ВИЛУЧЕНО: наказ " << escaped(key.year) << "/" << toUtf8(key.number)
                    << ".\n";
        return kExitDone;
    }
    err << "НЕ ВИЛУЧЕНО ! ";
    // No error text means the server answered, but not with "1"; the answer itself is then shown.
    if (link.ErrorText().empty()) {
        err << "Відповідь сервера: «" << escaped(link.ResultValue()) << "».\n";
        return kExitRefused;
    }
    return reportFailedRun(link, err);
}

int showHistory(const OrderKey& key, const RunContext& context)
{
    ServerLink& link = context.link();
    const std::optional<std::vector<Change>> changes = ReadHistory(link, key.year, key.number);
    if (!changes)
        return reportFailedRun(link, context.err);
    // Having no recorded changes is not a failure: the note goes to the error stream, standard
    // output stays empty and the status is done.
    if (changes->empty())
        context.err << "Змін цього наказу не записано.\n";
    for (const Change& change : *changes) {
        std::string line = localTime(change.microseconds);
        for (const std::u16string* column :
             {&change.who, &change.action, &change.field, &change.oldText, &change.newText}) {
            line += '\t';
            // Compares addresses, not texts, to find the action column, so a field that happens to
            // hold the same word is left as it is.
            line += column == &change.action ? actionWords(change) : escaped(*column);
        }
        context.out << line << '\n';
    }
    return kExitDone;
}

int reportMaintenance(const MaintenanceOutcome& outcome, const RunContext& context)
{
    std::ostream& out = context.out;
    std::ostream& err = context.err;
    // Notices go to the error stream whatever the status, which leaves standard output to the
    // result text alone.
    for (const std::string& notice : outcome.notices)
        err << notice << '\n';
    if (outcome.status != MaintenanceOutcome::Status::Done) {
        err << outcome.text << '\n';
        return exitStatus(outcome.status);
    }
    out << outcome.text;
    if (!outcome.text.empty() && outcome.text.back() != '\n')
        out << '\n';
    return kExitDone;
}

// The register on this machine, as it is (never made): its start's notices and, when it
// cannot be had, its report go to `err`.
std::optional<LocalRegister> existingRegister(std::ostream& err)
{
    LocalRegister reg = openLocalRegister(RegisterMaking::never);
    for (const std::string& notice : reg.notices)
        err << notice << '\n';
    if (!reg.report.empty()) {
        err << reg.report << '\n';
        return std::nullopt;
    }
    return reg;
}

int showReplicationStatus(const LagLimit& limit, const RunContext& context)
{
    const std::optional<LocalRegister> reg = existingRegister(context.err);
    if (!reg)
        return kExitRegister;
    const ReplicationStatus status =
        replicationStatus(reg->folder, std::chrono::seconds(limit.seconds), loadedInForceListLine);
    // The text is printed for every health value, so a broken pair still gets its description
    // along with the failing status.
    context.out << status.text;
    switch (status.health) {
    case ReplicationStatus::Health::Healthy:
        return kExitDone;
    case ReplicationStatus::Health::Lagging:
        return kExitRefused;
    case ReplicationStatus::Health::Broken:
        break;
    }
    return kExitRegister;
}

int changePairRole(const std::function<PairChange(const std::string& folder)>& change,
                   const RunContext& context)
{
    const std::optional<LocalRegister> reg = existingRegister(context.err);
    if (!reg)
        return kExitRegister;
    // `reg` stays alive until the end, so the folder passed by reference holds good for the whole
    // change.
    const PairChange changed = change(reg->folder);
    (changed.done ? context.out : context.err) << changed.text << '\n';
    return changed.done ? kExitDone : kExitRefused;
}

} // namespace nakazy::cli
