#pragma once

#include "RegisterCalls.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The register calls of the administrator's commands (export, import, delete, history), run
// on the machine that holds the register. Like the register calls they leave the last run's
// report in ErrorText.
namespace nakazy {

// An order with every field read whole (not cut to fit a listing's record).
struct StoredOrder
{
    std::u16string year;
    std::u16string number;
    CardTexts texts;

    bool operator==(const StoredOrder&) const = default;
};

// The orders of `year` in the register's order, each field read whole with $G. nullopt when a
// run failed (the report is in ErrorText).
std::optional<std::vector<StoredOrder>> ReadWholeYear(ServerLink& link, std::u16string_view year);

// Writes an order's five fields in one transaction (CARD): "1" written, "0" refused with the
// rule in ErrorText. No text may hold the piece delimiter "*".
std::u16string WriteWholeOrder(ServerLink& link, const StoredOrder& order);

// Removes an order (DELETE): "1" removed, "0" refused with the rule in ErrorText.
std::u16string DeleteOrder(ServerLink& link, std::u16string_view year, std::u16string_view number);

// One recorded change of an order.
struct Change
{
    std::u16string entry;
    std::int64_t microseconds = 0; // since 1970, UTC
    std::u16string action;         // "write" or "delete"
    std::u16string field;          // 0 to 4; "" for the delete of an order without fields
    std::u16string who;
    std::u16string oldText;
    std::u16string newText;
};

// The recorded changes of an order, newest first; nullopt when a run failed.
std::optional<std::vector<Change>> ReadHistory(ServerLink& link, std::u16string_view year,
                                               std::u16string_view number);

} // namespace nakazy
