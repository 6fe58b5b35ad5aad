// nakazy-bench-fill FOLDER: makes the benchmarks' register in FOLDER, as every register is made
// (before-image journal included), with a year of orders for each size NAKAZY_BENCH_SIZES
// names; prints its global directory. The journal is off while the years are filled and on
// again afterwards, so that a million orders do not leave gigabytes of journal behind.
#include "BenchRegister.h"
#include "gtm/Environment.h"
#include "gtm/Tools.h"
#include "register/Opening.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

using namespace nakazy;

void check(const std::string& report)
{
    if (!report.empty())
        throw std::runtime_error(report);
}

void check(const Status& status)
{
    check(status.why());
}

// Switches the register's journal off or back on; GT.M must not have the register open.
void setJournal(const std::string& folder, bool on)
{
    const std::string journal = on ? "-journal=enable,on,before,file=" + folder + "/nakazy.mjl"
                                   : std::string("-journal=disable");
    check(detail::runGtmTool({gtmDistFolder() + "/mupip", "set", journal, "-region", "DEFAULT"}, "",
                             globalDirectoryIn(folder)));
}

// The child that fills the years: GT.M starts once in a process, and has to be gone before
// the journal can be switched on again.
int fillYears()
{
    bench::useBenchRoutines();
    for (const bench::BenchYear& year : bench::benchYears())
        bench::fillYear(year);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 2 && std::strcmp(argv[1], "--years") == 0)
            return fillYears();
        if (argc != 2) {
            std::fprintf(stderr, "usage: nakazy-bench-fill FOLDER\n");
            return 2;
        }
        const std::string folder = argv[1];
        check(ensureRegister(folder).why());
        check(prepareGtmEnvironment());
        setJournal(folder, false);
        check(detail::runGtmTool({"/proc/self/exe", "--years"}, "", globalDirectoryIn(folder)));
        setJournal(folder, true);
        std::printf("%s\n", globalDirectoryIn(folder).c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nakazy-bench-fill: %s\n", e.what());
        return 1;
    }
}
