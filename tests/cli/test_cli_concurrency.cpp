// Many writers on one year at once, as an office's windows and scripts write: 20 nakazy-cli
// processes each saving an order of its own and one order shared by all, a listing running
// beside them and a plain mumps process writing through the register routine.
#include "CliProcess.h"
#include "gtm/Environment.h"
#include "serverlink/Utf16.h"
#include "tests/support/TestRegister.h"

#include <atomic>
#include <gtest/gtest.h>
#include <iostream>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nakazy {
namespace {

using test::CliResult;
using test::runCli;
using test::runProgram;

// Races real processes against one year of the register and checks what was stored after each
// round. Threads for the writers, a lister and a plain mumps process wait on one latch and start
// together. The main thread joins the writers first, then clears the flag that ends the lister,
// and only then reads the results. Each text names its writer, round and field, so a stored value
// can be traced to the save that made it. A final mupip integ checks the database itself.
constexpr int kWriters = 20;
constexpr int kRounds = 5;
const std::string kYear = "2030";
// Lies outside the writers' own orders, 1 to 20, and the mumps process's 200 to 239, so only the
// writers compete for it.
const std::string kShared = "100";

std::string writerText(int writer, int round, int index)
{
    return "автор " + std::to_string(writer) + " коло " + std::to_string(round) + " поле " +
           std::to_string(index);
}

std::vector<std::string> writeArguments(const std::string& number, int writer, int round)
{
    std::vector<std::string> arguments{"write", kYear, number};
    for (int index = 0; index < 5; ++index)
        arguments.push_back(writerText(writer, round, index));
    return arguments;
}

// Reads the global directly instead of through nakazy-cli. Year and number go in unquoted, as in
// ^NAKAZY(2030,100,0), so both must be plain numbers. $G yields an empty text for a missing node,
// which then shows up as a mismatch.
std::string stored(const std::string& number, int index)
{
    return toUtf8(test::TestRegister::eval(
        fromUtf8("$G(^NAKAZY(" + kYear + "," + number + "," + std::to_string(index) + "))")));
}

// Both vectors get their full size at once, so each thread assigns to its own element without a
// lock and nothing is reallocated under it.
struct Round
{
    std::vector<CliResult> own{kWriters};
    std::vector<CliResult> shared{kWriters};
};

TEST(Concurrency, twentyWritersAListingAndAPlainProcessKeepEveryAcknowledgedFieldWhole)
{
    test::TestRegister::start();
    test::TestRegister::clear(); // GT.M's environment is prepared: the mumps child inherits it
    const std::string mumps = gtmDistFolder() + "/mumps";

    int acknowledgedShared = 0, refusedShared = 0, acknowledgedOwn = 0, listings = 0;
    for (int round = 0; round < kRounds; ++round) {
        Round results;
        // Counts each waiting thread: 20 writers, the lister and the mumps writer make 22. A
        // thread added without raising this would let the others start early; one removed would
        // leave the rest waiting forever.
        std::latch start(kWriters + 2);
        std::atomic<bool> writing{true};
        std::vector<std::thread> threads;
        for (int writer = 0; writer < kWriters; ++writer)
            threads.emplace_back([&, writer] {
                start.arrive_and_wait();
                // The shared order comes first, straight after the latch, when the saves are most
                // likely to collide.
                results.shared[writer] = runCli(writeArguments(kShared, writer, round));
                results.own[writer] =
                    runCli(writeArguments(std::to_string(writer + 1), writer, round));
            });
        std::vector<CliResult> listingFailures;
        std::thread lister([&] {
            start.arrive_and_wait();
            while (writing) {
                CliResult listing = runCli({"orders", kYear});
                // A plain int is enough: only this thread touches it while running, and the main
                // thread reads it after the join.
                ++listings;
                if (listing.exitCode != 0)
                    listingFailures.push_back(listing);
            }
        });
        CliResult plain;
        std::thread plainWriter([&] {
            start.arrive_and_wait();
            // orders 200 to 239 field by field, through ZAPYS as another program on the machine
            // would
            plain = runProgram(mumps, {"-run", "%XCMD", "do SAVES^NKZTFIX(" + kYear + ",200,239)"});
        });
        for (std::thread& thread : threads)
            thread.join();
        plainWriter.join();
        // Cleared only after the writers are done, so that listings run beside them throughout,
        // and before the join, which would otherwise never return.
        writing = false;
        lister.join();

        for (const CliResult& failure : listingFailures)
            ADD_FAILURE() << "a listing failed: " << failure.exitCode << " " << failure.err;
        EXPECT_EQ(plain.out, "40\n") << "round " << round << ": " << plain.err;

        std::set<int> whole;
        for (int writer = 0; writer < kWriters; ++writer) {
            const CliResult& own = results.own[writer];
            // Nobody else writes this order, so a refusal isn't acceptable here. The threads are
            // already joined, so leaving the test early is possible without destroying a running
            // one.
            ASSERT_EQ(own.exitCode, 0) << own.err;
            ++acknowledgedOwn;
            for (int index = 0; index < 5; ++index)
                EXPECT_EQ(stored(std::to_string(writer + 1), index),
                          writerText(writer, round, index));
            const CliResult& shared = results.shared[writer];
            // A save of the shared order may end in two ways only: acknowledged, or refused with
            // exit code 1 and (LOCKED).
            if (shared.exitCode == 0) {
                ++acknowledgedShared;
                whole.insert(writer);
            } else {
                ++refusedShared;
                EXPECT_EQ(shared.exitCode, 1) << shared.err;
                EXPECT_NE(shared.err.find("(LOCKED)"), std::string::npos) << shared.err;
            }
        }
        // The shared order is one acknowledged writer's whole card.
        const std::string first = stored(kShared, 0);
        int owner = -1;
        // Only acknowledged writers are searched, so a value left by a refused save or by an
        // earlier round finds no owner. If field 0 is "автор 3 коло 1 поле 0" in round 1, the
        // owner is 3 and fields 1 to 4 must be writer 3's too.
        for (int writer : whole)
            if (first == writerText(writer, round, 0))
                owner = writer;
        ASSERT_NE(owner, -1) << "round " << round << ": field 0 is «" << first << "»";
        for (int index = 1; index < 5; ++index)
            EXPECT_EQ(stored(kShared, index), writerText(owner, round, index))
                << "round " << round << ", field " << index;
        for (int order = 200; order < 240; ++order)
            EXPECT_EQ(stored(std::to_string(order), 4), "mumps " + std::to_string(order) + "/4");
    }
    std::cout << "rounds " << kRounds << ", writers " << kWriters << ": shared order saves "
              << acknowledgedShared << " acknowledged, " << refusedShared
              << " refused as being saved elsewhere; own orders " << acknowledgedOwn
              << " acknowledged; listings " << listings << "\n";
    EXPECT_GT(acknowledgedShared, 0);

    const CliResult integ = runProgram(gtmDistFolder() + "/mupip", {"integ", "-region", "*"});
    EXPECT_EQ(integ.exitCode, 0) << integ.out << integ.err;
    // The two output streams are joined so that the verdict is found on whichever one mupip prints
    // it.
    EXPECT_NE((integ.out + integ.err).find("No errors detected by integ"), std::string::npos)
        << integ.out << integ.err;
}

} // namespace
} // namespace nakazy
