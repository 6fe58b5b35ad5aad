// Which of GT.M's reports tell of a register that cannot be used, and of what kind, as the
// engine reads them.
#include "inprocess/Reports.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace nakazy::detail {
namespace {

// Feeds sample report texts to the two classifying functions and compares their answers with the
// expected kind of failure, without starting GT.M. A row without a kind is an error of the code
// that ran, or a text that is no GT.M report, and must not count against the register.
struct ReportCase
{
    const char* what;
    std::string report;
    std::optional<LinkFailure> failure;
};

TEST(GtmReports, tellRegisterFailuresFromErrorsOfTheCode)
{
    // The mnemonic decides, not the leading number: 150372994 stands before both DBFILERR, a
    // failure, and GVUNDEF, which is none. A later mnemonic counts too, so SETEXTRENV followed by
    // DBPRIVERR gives readOnly. The mnemonic must match whole, which keeps DBFILERRX out, and a
    // report cut off after "%GTM-E" has none to match.
    const ReportCase cases[] = {
        {"no global directory",
         "150379986,DATA+1^NAKAZY,%GTM-E-ZGBLDIRACC, Cannot access global directory "
         "/tmp/x/nakazy.gld.  Cannot continue.,%SYSTEM-E-ENO2, No such file or directory",
         LinkFailure::unreachable},
        {"no database file",
         "150372994,DATA+1^NAKAZY,%GTM-E-DBFILERR, Error with database file "
         "/tmp/x/nakazy.dat,%SYSTEM-E-ENO2, No such file or directory",
         LinkFailure::unreachable},
        {"needs recovery",
         "150376042,ZAPYS+9^NAKAZY,%GTM-E-REQRECOV, Error accessing database /tmp/x/nakazy.dat."
         "  Must be recovered on cluster node h.,%GTM-I-TEXT, Error with database control "
         "shmctl",
         LinkFailure::needsRecovery},
        {"a wrapped failure counts", "1,X,%GTM-E-SETEXTRENV, ...,%GTM-E-DBPRIVERR, No write",
         LinkFailure::readOnly},
        {"read-only", "150382770,+1^NKZLINK,%GTM-E-DBRDONLY, Database file is read only",
         LinkFailure::readOnly},
        {"a division by zero", "150373210,FAIL+2^NKZTEST,%GTM-E-DIVZERO, Attempt to divide by zero",
         std::nullopt},
        {"an undefined global", "150372994,+1^NKZLINK,%GTM-E-GVUNDEF, Global variable undefined",
         std::nullopt},
        {"a mnemonic that only begins like one", "1,X,%GTM-E-DBFILERRX, something", std::nullopt},
        {"a rundown", "150381386,DATA+1^NAKAZY,%GTM-E-REQRUNDOWN, Error accessing database",
         LinkFailure::needsRecovery},
        {"no database", "1,X,%GTM-E-DBNOTGDS, /tmp/x/nakazy.dat - Unrecognized database file",
         LinkFailure::damaged},
        {"its journal", "1,X,%GTM-E-JNLOPNERR, Error opening journal file", LinkFailure::journal},
        {"no GT.M", "1,X,%GTM-E-GTMDISTUNDEF, Environment variable $gtm_dist is not defined",
         LinkFailure::installation},
        {"our own report", "Текст коду або P0 довший за 1 МіБ", std::nullopt},
        {"a cut report", "1,X,%GTM-E", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const ReportCase& c : cases) {
        EXPECT_EQ(registerFailureIn(c.report), c.failure) << c.what;
        // The yes-or-no function must agree with the one that names the kind, on every row.
        EXPECT_EQ(reportsRegisterFailure(c.report), c.failure.has_value()) << c.what;
    }
}

} // namespace
} // namespace nakazy::detail
