/*
 * Formats durations as seconds, with decimals or rounded up.
 */
#include "Duration.h"

#include <cstdio>

namespace nakazy {

std::string secondsText(std::chrono::nanoseconds duration, int decimals)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals,
                  std::chrono::duration<double>(duration).count());
    return text;
}

std::string wholeSecondsText(std::chrono::nanoseconds duration)
{
    constexpr long long kSecond = 1'000'000'000;
    // Adding one nanosecond short of a second makes the division round up: 1.2 s gives 2, 0 stays
    // 0.
    return std::to_string((duration.count() + kSecond - 1) / kSecond);
}

} // namespace nakazy
