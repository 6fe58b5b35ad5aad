/*
 * Turns rows of fields into separated text and reads such text back. Writing quotes just the
 * fields that need it, and reading makes one forward pass in which a single position and a line
 * counter move through quoted and unquoted fields alike. A record joins the table once its last
 * field is read, and the first fault ends the pass with the earlier records kept. Text written
 * with one separator must be read with the same one.
 */
#include "Csv.h"

namespace nakazy::cli {

namespace {

// A lone CR needs quotes too, since readCsv refuses a CR outside quotes unless LF follows it.
bool needsQuotes(std::string_view field, char separator)
{
    return field.find_first_of("\"\r\n") != std::string_view::npos ||
           field.find(separator) != std::string_view::npos;
}

// How the user is told of the separator: the comma by name, another by itself.
std::string separatorWords(char separator)
{
    if (separator == ',')
        return "кома";
    if (separator == '\t')
        return "табуляція";
    return std::string("«") + separator + "»";
}

} // namespace

// With the comma, the fields `a"b` and `c,d` become `"a""b","c,d"`. No fields at all give a bare
// CR LF, which readCsv takes as one record with one empty field.
std::string csvRow(const std::vector<std::string>& fields, char separator)
{
    std::string row;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k > 0)
            row += separator;
        if (!needsQuotes(fields[k], separator)) {
            row += fields[k];
            continue;
        }
        row += '"';
        for (char c : fields[k]) {
            if (c == '"')
                row += '"';
            row += c;
        }
        row += '"';
    }
    row += "\r\n";
    return row;
}

CsvTable readCsv(std::string_view text, char separator)
{
    // The characters that end an unquoted field or are a fault inside one.
    const std::string stops = std::string("\"\r\n") + separator;
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    CsvTable table;
    std::size_t line = 1;
    std::size_t at = 0;
    // The record being read is dropped, as it has not been pushed yet.
    const auto fault = [&](std::size_t where, std::string what) {
        table.fault = CsvFault{where, std::move(what)};
        return table;
    };
    // A line end closing the file adds no record, while a blank line gives a record with one empty
    // field.
    while (at < text.size()) {
        CsvRecord record;
        record.line = line;
        for (;;) { // one field, then what ends it
            std::string field;
            if (at < text.size() && text[at] == '"') {
                ++at;
                for (;;) {
                    // Reported at the record's first line, because `line` has by now run on to the
                    // end of the file.
                    if (at >= text.size())
                        return fault(record.line, "лапки поля не закрито до кінця файлу");
                    if (text[at] == '"') {
                        if (at + 1 < text.size() && text[at + 1] == '"') {
                            field += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        break;
                    }
                    if (text[at] == '\n')
                        ++line;
                    field += text[at++];
                }
                if (at < text.size() && text[at] != separator && text[at] != '\n' &&
                    !(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n'))
                    return fault(line, "після лапок, що закривають поле, має бути " +
                                           separatorWords(separator) + " або кінець рядка");
            } else {
                // After a separator that ends the file `at` equals the size, so `a,` still yields
                // a second, empty field.
                const std::size_t end = text.find_first_of(stops, at);
                field = text.substr(at, end == std::string_view::npos ? end : end - at);
                at = end == std::string_view::npos ? text.size() : end;
                if (at < text.size() && text[at] == '"')
                    return fault(line, "лапки всередині поля: поле з лапками має бути взяте "
                                       "в лапки, а лапки в ньому подвоєні");
                if (at < text.size() && text[at] == '\r' &&
                    !(at + 1 < text.size() && text[at + 1] == '\n'))
                    return fault(line, "CR поза лапками не перед LF: поле з CR має бути взяте "
                                       "в лапки");
            }
            record.fields.push_back(std::move(field));
            if (at < text.size() && text[at] == separator) {
                ++at;
                continue;
            }
            break;
        }
        if (at < text.size()) { // the row's end: CR LF or LF
            // The checks above leave only LF, or CR with LF after it, so a step of two stays
            // within the text.
            at += text[at] == '\r' ? 2 : 1;
            ++line;
        }
        table.records.push_back(std::move(record));
    }
    return table;
}

} // namespace nakazy::cli
