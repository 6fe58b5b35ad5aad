// A register that has lost a file: making sure of it again completes it and keeps the orders
// its database holds. GT.M runs here only in child processes, each opening the register anew.
#include "register/Opening.h"
#include "tests/support/TestRegister.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace nakazy {
namespace {

namespace fs = std::filesystem;

// Runs one line of M in a fresh GT.M process on the test register; gives what it wrote.
std::string runM(const std::string& commands)
{
    const std::string command =
        std::string("'") + std::getenv("gtm_dist") + "/mumps' -run %XCMD '" + commands + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 256> buffer;
        while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe))
            output += buffer.data();
        pclose(pipe);
    }
    return output;
}

class RegisterRepair : public testing::TestWithParam<const char*>
{
};

TEST_P(RegisterRepair, theLostFileIsMadeAgainAndTheStoredOrderStays)
{
    const fs::path folder = test::TestRegister::folder();
    ASSERT_EQ(runM("set ^NAKAZY(\"2004\",15,0)=\"kept\""), "");
    fs::remove(folder / GetParam());

    EXPECT_EQ(ensureRegister(folder.string()).why(), "");

    for (const char* file : {"nakazy.gld", "nakazy.dat", "nakazy.mjl"})
        EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
    EXPECT_EQ(runM("write $get(^NAKAZY(\"2004\",15,0))"), "kept\n");
}

INSTANTIATE_TEST_SUITE_P(LostFiles, RegisterRepair, testing::Values("nakazy.mjl", "nakazy.gld"));

} // namespace
} // namespace nakazy

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    nakazy::test::TestRegister::start();
    return RUN_ALL_TESTS();
}
