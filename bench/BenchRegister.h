#pragma once

#include "GtmEngine.h"
#include "ServerLink.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <string_view>

// What every benchmark process sets up before the first use of the engine: the benchmarks'
// own routines first in the routine search path, and a throw-away register.
namespace nakazy::bench {

// The year the benchmarks fill and list, and how many orders it holds.
inline constexpr std::string_view kYear = "2006";
inline constexpr std::u16string_view kYear16 = u"2006";
inline constexpr int kOrders = 100000;

// Puts the folder of NKZBENCH first in gtmroutines (the project's routines come after).
void useBenchRoutines();

// Makes a register in a fresh temporary folder, removed at exit, and points gtmgbldir at it.
void makeThrowAwayRegister();

// The body of a benchmark that lists the filled year through `link`.
void listFilledYear(benchmark::State& state, ServerLink& link);

// The process's engine, on the register gtmgbldir names (the throw-away one once it is made).
std::shared_ptr<GtmEngine> engine();

// Evaluates an M expression on the engine; throws with the engine's report on failure.
std::string eval(std::string_view code);

// Fills `year` with `count` orders through one run of FILL^NKZBENCH.
void fillYear(std::string_view year, int count);

// The process's peak resident memory (VmHWM) in KiB, 0 when unknown.
long peakMemoryKiB();

} // namespace nakazy::bench
