#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the register calls build their code texts and read their answers with; for the calls
// themselves and their tests.
namespace nakazy::detail {

// Guards against a server that never ends a listing of years.
inline constexpr int kMaxYearRuns = 100000;

// A write parameter is five pieces joined by this delimiter.
inline constexpr char16_t kPieceDelimiter = u'*';
bool holdsPieceDelimiter(std::u16string_view text);

// The year as an M string literal, its double quotes doubled.
std::u16string yearLiteral(std::u16string_view year);

// An answer read as a number: an optional sign, digits, at most one decimal point; nullopt
// for anything else, the empty answer included.
std::optional<double> numericAnswer(std::u16string_view answer);

} // namespace nakazy::detail
