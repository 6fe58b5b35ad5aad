#include "GtmReports.h"

#include <algorithm>
#include <array>

namespace nakazy::detail {

namespace {

// GT.M's mnemonics of a register that cannot be used, the one list of them.
constexpr std::array<std::string_view, 15> kRegisterFailures = {
    "ZGBLDIRACC",   // the global directory cannot be opened
    "GDINVALID",    // it is no global directory
    "DBFILERR",     // the database file cannot be opened or read
    "DBOPNERR",     //
    "DBNOTGDS",     // the file is no database
    "DBPRIVERR",    // no permission to write it
    "DBRDONLY",     // it is read-only
    "REQRECOV",     // it needs recovery after a crash
    "REQRUNDOWN",   // it needs a rundown
    "REQROLLBACK",  //
    "DBFLCORRP",    // its header says it is damaged
    "JNLOPNERR",    // its journal cannot be opened
    "JNLFILOPN",    //
    "GTMDISTUNDEF", // GT.M's installation is not named
    "DLLNOOPEN",    // a library GT.M needs cannot be loaded
};

bool isRegisterFailure(std::string_view mnemonic)
{
    return std::find(kRegisterFailures.begin(), kRegisterFailures.end(), mnemonic) !=
           kRegisterFailures.end();
}

} // namespace

bool reportsRegisterFailure(std::string_view report)
{
    // Every "%GTM-X-MNEMONIC" of the report counts: an error is often wrapped in another.
    constexpr std::string_view kPrefix = "%GTM-";
    for (std::size_t at = report.find(kPrefix); at != std::string_view::npos;
         at = report.find(kPrefix, at + 1)) {
        const std::size_t start = at + kPrefix.size() + 2; // the severity letter and "-"
        if (start > report.size() || report[start - 1] != '-')
            continue;
        const std::size_t end = report.find_first_of(", ", start);
        if (isRegisterFailure(report.substr(
                start, end == std::string_view::npos ? std::string_view::npos : end - start)))
            return true;
    }
    return false;
}

} // namespace nakazy::detail
