#pragma once

#include <chrono>
#include <string>

// A duration as the program's texts show it: seconds with a point and `decimals` places
// ("10.633", "1.5"), the unit left to the sentence.
namespace nakazy {

std::string secondsText(std::chrono::nanoseconds duration, int decimals = 1);

// Whole seconds, rounded up, so that a wait of 0.2 s is never told as 0 ("1").
std::string wholeSecondsText(std::chrono::nanoseconds duration);

} // namespace nakazy
