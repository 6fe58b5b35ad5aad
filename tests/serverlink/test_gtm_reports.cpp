// Which of GT.M's reports tell of a register that cannot be used, as the engine reads them.
#include "GtmReports.h"

#include <gtest/gtest.h>
#include <string>

namespace nakazy::detail {
namespace {

// `what` labels the row on failure; `report` is the text as GT.M gives it, or a text of another
// origin.
struct ReportCase
{
    const char* what;
    std::string report;
    bool registerFailure;
};

// The decision rests on the mnemonic, not on the leading number: 150372994 opens both the missing
// database file, which counts, and the undefined global, which does not.
TEST(GtmReports, tellRegisterFailuresFromErrorsOfTheCode)
{
    // The mnemonic may stand anywhere in the report, as DBPRIVERR does behind SETEXTRENV, but must
    // match to its end: DBFILERRX is not DBFILERR. The report cut off after %GTM-E has no mnemonic
    // left to compare and must simply give false.
    const ReportCase cases[] = {
        {"no global directory",
         "150379986,DATA+1^NAKAZY,%GTM-E-ZGBLDIRACC, Cannot access global directory "
         "/tmp/x/nakazy.gld.  Cannot continue.,%SYSTEM-E-ENO2, No such file or directory",
         true},
        {"no database file",
         "150372994,DATA+1^NAKAZY,%GTM-E-DBFILERR, Error with database file "
         "/tmp/x/nakazy.dat,%SYSTEM-E-ENO2, No such file or directory",
         true},
        {"needs recovery",
         "150376042,ZAPYS+9^NAKAZY,%GTM-E-REQRECOV, Error accessing database /tmp/x/nakazy.dat."
         "  Must be recovered on cluster node h.,%GTM-I-TEXT, Error with database control "
         "shmctl",
         true},
        {"a wrapped failure counts", "1,X,%GTM-E-SETEXTRENV, ...,%GTM-E-DBPRIVERR, No write", true},
        {"read-only", "150382770,+1^NKZLINK,%GTM-E-DBRDONLY, Database file is read only", true},
        {"a division by zero", "150373210,FAIL+2^NKZTEST,%GTM-E-DIVZERO, Attempt to divide by zero",
         false},
        {"an undefined global", "150372994,+1^NKZLINK,%GTM-E-GVUNDEF, Global variable undefined",
         false},
        {"a mnemonic that only begins like one", "1,X,%GTM-E-DBFILERRX, something", false},
        {"our own report", "Текст коду або P0 довший за 1 МіБ", false},
        {"a cut report", "1,X,%GTM-E", false},
        {"nothing", "", false},
    };
    for (const ReportCase& c : cases)
        EXPECT_EQ(reportsRegisterFailure(c.report), c.registerFailure) << c.what;
}

} // namespace
} // namespace nakazy::detail
