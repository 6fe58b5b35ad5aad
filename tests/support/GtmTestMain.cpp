// The main of tests that run GT.M only in child processes: they need GT.M's environment (its
// folder, UTF-8 mode, the routines) found and set before the first child starts.
#include "gtm/Environment.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (const nakazy::Status gtm = nakazy::prepareGtmEnvironment(); !gtm) {
        const std::string& report = gtm.why();
        std::fprintf(stderr, "%s\n", report.c_str());
        return 1;
    }
    return RUN_ALL_TESTS();
}
