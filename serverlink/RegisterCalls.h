#pragma once

#include "ServerLink.h"

#include <array>
#include <optional>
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

// An answer read as a number: an optional sign, digits, at most one decimal point; nullopt
// for anything else, the empty answer included.
std::optional<double> NumericAnswer(std::u16string_view answer);

// How a card's save ended: its last answer was 1, was 0 or no number, or another number.
enum class SaveVerdict
{
    Written,
    Refused,
    Unconfirmed
};
struct SaveOutcome
{
    SaveVerdict verdict = SaveVerdict::Refused;
    int lastIndex = 0;         // the field of the last write made
    std::u16string lastAnswer; // that write's answer
};

// The save's writes: fields 0 to 4 in order, texts[1] as text1 of every write, stopping at
// the first answer that is 0 or not a number. The server's report stays in ErrorText.
SaveOutcome WriteOrderCard(ServerLink& link, std::u16string_view year, std::u16string_view number,
                           const std::array<std::u16string, 5>& texts);

// A write parameter is five pieces joined by "*": none of its texts may hold one.
inline constexpr char16_t kPieceDelimiter = u'*';
bool HoldsPieceDelimiter(std::u16string_view text);
// Whether a card's write parameters could not be cut back into their pieces.
bool CardHoldsPieceDelimiter(std::u16string_view year, std::u16string_view number,
                             const std::array<std::u16string, 5>& texts);

} // namespace nakazy
