#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Comma-separated values as spreadsheets read and write them (RFC 4180): rows end in CR LF,
// a field holding the separator (a comma unless told otherwise), a double quote, CR or LF is
// quoted and its quotes doubled.
namespace nakazy::cli {

// UTF-8's byte-order mark: with it, spreadsheets read the file's Cyrillic right.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One row, its fields UTF-8, with its row end. `separator` is the comma, or what a
// spreadsheet's locale takes instead (a semicolon, for Ukrainian Excel; a tab).
std::string csvRow(const std::vector<std::string>& fields, char separator = ',');

struct CsvRecord
{
    std::size_t line = 0; // the line of the file where the record starts, from 1
    std::vector<std::string> fields;
};

struct CsvFault
{
    std::size_t line = 0;
    std::string what; // in words for the user
};

struct CsvTable
{
    std::vector<CsvRecord> records;
    std::optional<CsvFault> fault; // the first fault of form; the records before it are read
};

// Reads a whole file: the byte-order mark at its start is skipped; rows may end in CR LF or
// LF, the last one may have no end. Bytes are taken as they are (UTF-8 is checked by the caller).
CsvTable readCsv(std::string_view text, char separator = ',');

} // namespace nakazy::cli
