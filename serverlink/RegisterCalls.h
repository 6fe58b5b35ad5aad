#pragma once

#include "OrderList.h"
#include "ServerLink.h"

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The register calls: the only code that runs anything through the link. Each one writes
// the link's members in a fixed order (P0, then ResultValue, then the run) and reads the
// answer from ResultValue; ErrorText stays for the caller to read.
namespace nakazy {

// An order's five fields, 0 to 4, as the card shows them and a save writes them.
using CardTexts = std::array<std::u16string, kFieldCount>;

// The register's years in server order, one DATA run per year plus the one that ends it.
// Stops early, with a report in ErrorText, when a year comes twice or after 100,000 runs.
std::vector<std::u16string> ListYears(ServerLink& link);

// The server's current four-digit year.
std::u16string CurrentYear(ServerLink& link);

// The orders of `year`, one PIPP run per order plus the one that ends the list, each handed to
// `each` as its record arrives, unconverted (the order's views hold during that call only). The
// empty answer ends the list, also that of a run that failed, whose report stays in ErrorText;
// a record answered with a report beside it is listed like any other.
void ListOrders(ServerLink& link, std::u16string_view year,
                const std::function<void(const ListedOrder&)>& each);

// The same orders, kept in an OrderList.
OrderList ListOrders(ServerLink& link, std::u16string_view year);

// $D of the order's node: 0 when nothing is stored; an answer that is not a number counts as 0.
// A number that names no one order (namesOneOrder) makes no run.
long OrderExists(ServerLink& link, std::u16string_view year, std::u16string_view number);

// The text of field `index` (0 to 4); "" when not stored. Like OrderExists, no run for a
// number that names no one order.
std::u16string ReadOrderField(ServerLink& link, std::u16string_view year,
                              std::u16string_view number, int index);

// Writes one field through ZAPYS; answers the server's answer ("1" written, "0" refused).
std::u16string WriteOrderField(ServerLink& link, std::u16string_view year,
                               std::u16string_view number, int index, std::u16string_view text,
                               std::u16string_view text1);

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

// The save's writes: fields 0 to 4 in order, texts[1] as text1 of every write, each the run
// WriteOrderField makes, all five in one flight (ServerLink::runInOrder), the outcome that of
// the first answer that is 0 or not a number (a server refuses the writes sent after it as
// NOSAVE, which nobody reads). The link, its report in ErrorText, holds that write's outcome.
//
// On a pair, a save the standby refused (STANDBY), the stopping primary refused (STOPPING),
// or whose save a later field found gone (NOSAVE: its connection ended between fields),
// stored nothing; the link waits for the primary (ServerLink::awaitPrimary, kPrimaryWait at
// most from the first refusal: a switchover's length) and the save is made again whole, from
// field 0. A save whose link failed is never made again: its last field sent may have been
// committed.
SaveOutcome writeOrderCard(ServerLink& link, std::u16string_view year, std::u16string_view number,
                           const CardTexts& texts);
inline constexpr std::chrono::seconds kPrimaryWait{10};

// Whether the save's refusal, its report in ErrorText (the first refusal's), stored nothing because
// the save went to the pair's standby or a stopping server, or its connection ended between fields:
// so that it may go again.
bool refusedOffThePrimary(const SaveOutcome& outcome, const ServerLink& link);

// What the register can hold: a year of at most this many bytes of UTF-8 (its routine's
// limit, that of a lock's subscript), a number of at most this many significant digits.
inline constexpr std::size_t kLongestYearBytes = 255;
inline constexpr std::size_t kMostNumberDigits = 18;

// One or more characters, every one a decimal digit.
bool isUsableNumber(std::u16string_view number);

// A usable number of at most kMostNumberDigits significant digits: a number the card calls
// look up. GT.M keeps 18 digits of a number, so a longer one would be rounded onto the node
// of another order (1234567890123456789 onto 1234567890123456780's) and show its fields.
bool namesOneOrder(std::u16string_view number);

// Whether a card's write parameters could not be cut back into their pieces: a write
// parameter is five pieces joined by "*", so none of its texts may hold one.
bool cardHoldsPieceDelimiter(std::u16string_view year, std::u16string_view number,
                             const CardTexts& texts);

} // namespace nakazy
