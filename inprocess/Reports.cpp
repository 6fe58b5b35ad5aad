#include "Reports.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace nakazy::detail {

namespace {

struct RegisterFailure
{
    std::string_view mnemonic;
    LinkFailure failure;
};

// GT.M's mnemonics of a register that cannot be used, the one list of them, with the kind of
// failure each tells of.
constexpr std::array<RegisterFailure, 15> kRegisterFailures = {{
    {"ZGBLDIRACC", LinkFailure::unreachable},    // the global directory cannot be opened
    {"GDINVALID", LinkFailure::damaged},         // it is no global directory
    {"DBFILERR", LinkFailure::unreachable},      // the database file cannot be opened or read
    {"DBOPNERR", LinkFailure::unreachable},      //
    {"DBNOTGDS", LinkFailure::damaged},          // the file is no database
    {"DBPRIVERR", LinkFailure::readOnly},        // no permission to write it
    {"DBRDONLY", LinkFailure::readOnly},         // it is read-only
    {"REQRECOV", LinkFailure::needsRecovery},    // it needs recovery after a crash
    {"REQRUNDOWN", LinkFailure::needsRecovery},  // it needs a rundown
    {"REQROLLBACK", LinkFailure::needsRecovery}, //
    {"DBFLCORRP", LinkFailure::damaged},         // its header says it is damaged
    {"JNLOPNERR", LinkFailure::journal},         // its journal cannot be opened
    {"JNLFILOPN", LinkFailure::journal},         //
    {"GTMDISTUNDEF", LinkFailure::installation}, // GT.M's installation is not named
    {"DLLNOOPEN", LinkFailure::installation},    // a library GT.M needs cannot be loaded
}};

const RegisterFailure* registerFailureNamed(std::string_view mnemonic)
{
    const auto found = std::find_if(
        kRegisterFailures.begin(), kRegisterFailures.end(),
        [mnemonic](const RegisterFailure& entry) { return entry.mnemonic == mnemonic; });
    return found == kRegisterFailures.end() ? nullptr : &*found;
}

// "Error with database file PATH,..." or "... database file PATH": the file GT.M could not use.
std::string databaseFileNamed(std::string_view report, std::size_t from)
{
    constexpr std::string_view kLead = "database file ";
    const std::size_t lead = report.find(kLead, from);
    if (lead == std::string_view::npos)
        return {};
    const std::size_t start = lead + kLead.size();
    const std::size_t end = report.find(',', start);
    return std::string(report.substr(start, end == std::string_view::npos ? end : end - start));
}

bool mayAccess(const std::string& file, int mode)
{
    return faccessat(AT_FDCWD, file.c_str(), mode, AT_EACCESS) == 0;
}

} // namespace

std::optional<LinkFailure> registerFailureIn(std::string_view report)
{
    // Every "%GTM-X-MNEMONIC" of the report counts: an error is often wrapped in another.
    constexpr std::string_view kPrefix = "%GTM-";
    for (std::size_t at = report.find(kPrefix); at != std::string_view::npos;
         at = report.find(kPrefix, at + 1)) {
        const std::size_t start = at + kPrefix.size() + 2; // the severity letter and "-"
        if (start > report.size() || report[start - 1] != '-')
            continue;
        const std::size_t end = report.find_first_of(", ", start);
        const RegisterFailure* found = registerFailureNamed(report.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!found)
            continue;
        if (found->mnemonic == "DBFILERR" || found->mnemonic == "DBOPNERR") {
            // Also what a database file this process may read but not write comes to, when
            // GT.M cannot have its header updated for it.
            const std::string file = databaseFileNamed(report, start);
            if (!file.empty() && mayAccess(file, R_OK) && !mayAccess(file, W_OK))
                return LinkFailure::readOnly;
        }
        return found->failure;
    }
    return std::nullopt;
}

bool reportsRegisterFailure(std::string_view report)
{
    return registerFailureIn(report).has_value();
}

bool isGtmErrorReport(std::string_view text)
{
    return text.find("%GTM-") != std::string_view::npos ||
           text.find("(JOURNAL)") != std::string_view::npos;
}

} // namespace nakazy::detail
