#pragma once

#include "ServerLink.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The register calls: the only code that runs anything through the link. Each one writes
// the link's members in a fixed order (P0, then ResultValue, then the run) and reads the
// answer from ResultValue; ErrorText stays for the caller to read.
namespace nakazy {

// One order as the lists show it.
struct OrderRow
{
    std::u16string Number;
    std::array<std::u16string, 5> Columns;

    bool operator==(const OrderRow&) const = default;
};

// Guards against a server that never ends a listing.
inline constexpr int kMaxYearRuns = 100000;

// The register's years in server order, one DATA run per year plus the one that ends it.
// Stops early, with a report in ErrorText, when a year comes twice or after kMaxYearRuns runs.
std::vector<std::u16string> ListYears(ServerLink& link);

// The server's current four-digit year.
std::u16string CurrentYear(ServerLink& link);

// The orders of `year`, one PIPP run per order plus the one that ends the list. A run that
// failed ends the list too, and its report stays in ErrorText.
std::vector<OrderRow> ListOrders(ServerLink& link, std::u16string_view year);

// $D of the order's node: 0 when nothing is stored; an answer that is not a number counts as 0.
long OrderExists(ServerLink& link, std::u16string_view year, std::u16string_view number);

// The text of field `index` (0 to 4); "" when not stored.
std::u16string ReadOrderField(ServerLink& link, std::u16string_view year,
                              std::u16string_view number, int index);

// Writes one field through ZAPYS; answers the server's answer ("1" written, "0" refused).
std::u16string WriteOrderField(ServerLink& link, std::u16string_view year,
                               std::u16string_view number, int index, std::u16string_view text,
                               std::u16string_view text1);

// One or more characters, every one a decimal digit.
bool IsUsableNumber(std::u16string_view number);

// The year as an M string literal, its double quotes doubled.
std::u16string YearLiteral(std::u16string_view year);

// The leading number of an answer, as the numeric tests read it ("" and "x" give 0).
long AnswerNumber(std::u16string_view answer);

// A write parameter is five pieces joined by "*": none of its texts may hold one.
inline constexpr char16_t kPieceDelimiter = u'*';
bool HoldsPieceDelimiter(std::u16string_view text);

} // namespace nakazy
