#pragma once

#include "inprocess/GtmEngine.h"
#include "serverlink/ServerLink.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What every benchmark process sets up before the first use of the engine: the benchmarks'
// own routines first in the routine search path, and the benchmarks' register.
namespace nakazy::bench {

// A year of the benchmarks' register and how many orders it holds.
struct BenchYear
{
    int orders;
    std::string year;
    std::u16string year16;
};

// The years of the register this run works on, smallest first: those NAKAZY_BENCH_SIZES
// names (scripts/bench: 10000,100000 and, when asked for, 1000000), 10000 and 100000 when it
// is not set. A size has a year of its own: 2010 for 10,000 orders, 2011 for 100,000, ...
std::vector<BenchYear> benchYears();
BenchYear yearOfSize(int orders);

// Puts the folder of NKZBENCH first in gtmroutines (the project's routines come after).
void useBenchRoutines();

// The register for this process: the one gtmgbldir names when scripts/bench made and filled
// it (NAKAZY_BENCH_SIZES set), else a throw-away one, filled here.
void openBenchRegister();

// The process's engine, on the register gtmgbldir names.
std::shared_ptr<GtmEngine> engine();

// Evaluates an M expression on the engine; throws with the engine's report on failure.
std::string eval(std::string_view code);

// Fills the year with its orders through one run of FILL^NKZBENCH.
void fillYear(const BenchYear& year);

// The bytes of the year's records in UTF-8, all together (BYTES^NKZBENCH).
long long answerBytes(const BenchYear& year);

// The process's peak resident memory (VmHWM) in KiB, 0 when unknown.
long peakMemoryKiB();

// The page faults the process has taken so far (the kernel's minor and major ones).
long pageFaults();

} // namespace nakazy::bench
