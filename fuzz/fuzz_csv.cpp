// The CSV reader on any bytes: it never reads past its input, a fault names a line of the
// file, and what it read, written again, reads the same. Any rows of any fields, written
// and read back, are the same rows.
#include "FuzzInput.h"
#include "app/cli/Csv.h"

#include <algorithm>

namespace {

using nakazy::cli::CsvRecord;
using nakazy::fuzz::check;

std::vector<std::vector<std::string>> fieldsOf(const std::vector<CsvRecord>& records)
{
    std::vector<std::vector<std::string>> rows;
    for (const CsvRecord& record : records)
        rows.push_back(record.fields);
    return rows;
}

std::string written(const std::vector<std::vector<std::string>>& rows)
{
    std::string text(nakazy::cli::kByteOrderMark);
    for (const auto& row : rows)
        text += nakazy::cli::csvRow(row);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const nakazy::cli::CsvTable table = nakazy::cli::readCsv(input);
    const std::size_t lines = 1 + std::count(input.begin(), input.end(), '\n');
    std::size_t previous = 1;
    for (const CsvRecord& record : table.records) {
        check(record.line >= previous && record.line <= lines, "a record's line is off");
        check(!record.fields.empty(), "a record without fields");
        previous = record.line;
    }
    if (table.fault)
        check(table.fault->line >= previous && table.fault->line <= lines &&
                  !table.fault->what.empty(),
              "a fault's line is off");
    else
        check(fieldsOf(nakazy::cli::readCsv(written(fieldsOf(table.records))).records) ==
                  fieldsOf(table.records),
              "rows read, written again, read differently");

    // The input as rows of fields: a field ends at NUL, a row at byte 1.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    for (char c : input) {
        if (c == '\x01')
            rows.emplace_back(1);
        else if (c == '\0')
            rows.back().emplace_back();
        else
            rows.back().back() += c;
    }
    const nakazy::cli::CsvTable back = nakazy::cli::readCsv(written(rows));
    check(!back.fault && fieldsOf(back.records) == rows, "rows written do not read back");
    return 0;
}
