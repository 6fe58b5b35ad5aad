#pragma once

#include <string_view>

// The program's log: its standard error, one entry a line, each named after the program.
namespace nakazy {

// The words by which a sentence for the user sends the reader to the log.
inline constexpr std::string_view kSeeTheLog =
    "подробиці — у журналі програми (її стандартному потоці помилок)";

// Writes `text` to the log; every line of it becomes a line of its own.
void logLines(std::string_view text);

} // namespace nakazy
