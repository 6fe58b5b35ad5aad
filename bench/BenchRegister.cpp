#include "BenchRegister.h"

#include "GtmEngine.h"
#include "Namespace.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace nakazy::bench {

namespace {

std::string& registerFolder()
{
    static std::string folder;
    return folder;
}

void removeRegister()
{
    std::error_code ignored;
    std::filesystem::remove_all(registerFolder(), ignored);
}

} // namespace

void useBenchRoutines()
{
    const std::string routines = NAKAZY_BENCH_ROUTINE_OBJECTS "(" NAKAZY_BENCH_ROUTINE_SOURCES ")";
    setenv("gtmroutines", routines.c_str(), 1);
}

void makeThrowAwayRegister()
{
    std::string folder = (std::filesystem::temp_directory_path() / "nakazy-bench-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        throw std::runtime_error("cannot make a temporary folder");
    registerFolder() = folder;
    // Registered before the engine starts, so it runs after the engine has stopped.
    std::atexit(removeRegister);
    if (const std::string report = ensureRegister(folder); !report.empty())
        throw std::runtime_error(report);
    setenv("gtmgbldir", globalDirectoryIn(folder).c_str(), 1);
}

std::string eval(std::string_view code)
{
    const auto engine = GtmEngine::instance();
    if (!engine->startError().empty())
        throw std::runtime_error(engine->startError());
    const GtmEngine::RunnerOutcome outcome = engine->callRunner(code, {});
    if (outcome.status != 0 || !outcome.error.empty())
        throw std::runtime_error("M code failed: " + std::string(code) + ": " +
                                 std::string(outcome.error));
    return std::string(outcome.value);
}

void fillYear(std::string_view year, int count)
{
    const std::string answer =
        eval("$$FILL^NKZBENCH(\"" + std::string(year) + "\"," + std::to_string(count) + ")");
    if (answer != std::to_string(count))
        throw std::runtime_error("FILL^NKZBENCH answered " + answer);
}

long peakMemoryKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

} // namespace nakazy::bench
