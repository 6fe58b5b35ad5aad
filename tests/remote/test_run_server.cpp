// What the server runs for a request, seen at the engine: the register's expressions and
// nothing else, and the runs made ahead with exactly the code and P0 the workstation will ask.
#include "daemon/RunServer.h"
#include "serverlink/Utf16.h"
#include "tests/serverlink/ScriptedEngine.h"
#include "wire/Wire.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace nakazy::remote {
namespace {

using test::ScriptedEngine;

// The answer's views point into its payload: keep the answer while they are used.
AnswerView answerOf(const RunServer::Answer& answer)
{
    std::optional<AnswerView> view = readAnswer(answer.payload);
    // A payload that does not decode throws, which GoogleTest reports as a failure of the running
    // test, so callers use the view without a check of their own.
    if (!view)
        throw std::runtime_error("not an answer");
    return *view;
}

// Each code goes to a new server over an engine that records its runs. What is let through must
// reach the engine unchanged as its first run; what is refused must leave the engine without a
// single run, so a refusal is decided before anything is executed.
TEST(RunServer, runsTheRegistersExpressionsAndRefusesEveryOtherCode)
{
    struct Case
    {
        std::string code;
        bool runs;
    };
    // The refused codes are mostly near misses of the accepted ones: a space or newline at the
    // end, P0 without its dot, lower case, field 5 or "00" where 0 to 4 are taken, an unquoted
    // year, a second expression joined on. A doubled quote inside the year is M's own escape and
    // passes, a single one does not. Leading zeros do not count towards the 18 digits:
    // 000123456789012345678 has 21 characters and still passes.
    const Case cases[] = {
        {"$$DATA^NAKAZY(.P0)", true},
        {"$P($ZD($H),\"/\",3)", true},
        {"$$PIPP^NAKAZY(.P0)", true},
        {"$$ZAPYS^NAKAZY(.P0)", true},
        {"$D(^NAKAZY(\"2026\",15))", true},
        {"$D(^NAKAZY(\"20\"\"26\",007))", true},
        {"$G(^NAKAZY(\"2026\",15,0))", true},
        {"$G(^NAKAZY(\"2026\",15,4))", true},
        {"$G(^NAKAZY(\"Рік, )\",15,4))", true},
        {"$D(^NAKAZY(\"2026\",123456789012345678))", true},
        {"$G(^NAKAZY(\"2026\",000123456789012345678,0))", true},
        // GT.M keeps 18 significant digits: the 19th would read another order's node.
        {"$D(^NAKAZY(\"2026\",1234567890123456789))", false},
        {"$G(^NAKAZY(\"2026\",1234567890123456789,0))", false},
        {"", false},
        {"1", false},
        {"$$DATA^NAKAZY(P0)", false},
        {"$$DATA^NAKAZY(.P0) ", false},
        {"$$data^NAKAZY(.P0)", false},
        {"$$KILL^NAKAZY(.P0)", false},
        {"$G(^NAKAZY(\"2026\",15,5))", false},
        {"$G(^NAKAZY(\"2026\",15,00))", false},
        {"$G(^NAKAZY(\"2026\",15))", false},
        {"$D(^NAKAZY(\"2026\",15,0))", false},
        {"$D(^NAKAZY(\"2026\",-15))", false},
        {"$D(^NAKAZY(\"2026\",1.5))", false},
        {"$D(^NAKAZY(\"2026\",))", false},
        {"$D(^NAKAZY(2026,15))", false},
        {"$D(^NAKAZY(\"2026\"_$I(^X),15))", false},
        {"$D(^NAKAZY(\"2026\",15))_$I(^NAKAZY(\"x\"))", false},
        {"$D(^NAKAZY(\"2026\",15)),$ZSYSTEM(\"id\")", false},
        {"$D(^NAKAZY(\"2026\",15)))", false},
        {"$D(^NAKAZY(\"20\"26\",15))", false},
        {"$D(^NAKAZY(\"2026,15))", false},
        {"$D(^OTHER(\"2026\",15))", false},
        {"$D(^NAKAZY(\"2026\",15))\n", false},
        {"$I(^NAKAZY(\"2026\",15,0))", false},
        {"$$ZAPYS^NAKAZY(.P0)_$$ZAPYS^NAKAZY(.P0)", false},
    };
    for (const Case& c : cases) {
        ScriptedEngine engine;
        // Answers however many runs a code brings, so the cases need not know which codes are
        // followed by runs made ahead.
        engine.whenEmpty = [](const ScriptedEngine::Run&) { return ScriptedEngine::Answer{u""}; };
        RunServer server(engine);
        const RunServer::Answer answer = server.answer(c.code, "2026*1");
        EXPECT_EQ(answer.refused, !c.runs) << c.code;
        if (c.runs) {
            // Fatal, since front() on an empty list of runs is undefined. Only the first run is
            // compared: an existence test, for one, brings more runs after it.
            ASSERT_FALSE(engine.runs().empty()) << c.code;
            EXPECT_EQ(engine.runs().front().code, fromUtf8(c.code));
        } else {
            EXPECT_TRUE(engine.runs().empty()) << c.code;
            const AnswerView view = answerOf(answer);
            EXPECT_EQ(fromUtf8(view.asked.error), kRefusedCodeReport) << c.code;
            // A refusal is an error of the run, not of the link, and it hands back the P0 of the
            // request as it came.
            EXPECT_FALSE(view.asked.linkFailed) << c.code;
            EXPECT_EQ(view.asked.p0, "2026*1") << c.code;
            EXPECT_TRUE(view.following.empty()) << c.code;
        }
    }
}

// A year of `count` orders as PIPP answers them: the cursor "2026*n" after order n.
ScriptedEngine::Answer listingStep(const ScriptedEngine::Run& run, int count,
                                   std::size_t recordSize = 10)
{
    const std::u16string& cursor = run.p0;
    const std::string digits = toUtf8(cursor.substr(cursor.find(u'*') + 1));
    // The number after the first asterisk; "2026*" has none and counts as 0, so the listing starts
    // with order 1. std::stoi stops at the first character that is no digit, so a write's P0 such
    // as "2026*10*0*т*т" reads as 10 here as well.
    const int last = digits.empty() ? 0 : std::stoi(digits);
    // Past the last order the value is empty and the cursor stays where it was: with 3 orders,
    // "2026*3" answers "" and leaves "2026*3". That run is how a listing ends.
    if (last >= count)
        return {u"", cursor};
    const std::u16string next = u"2026*" + fromUtf8(std::to_string(last + 1));
    // The record repeats the new cursor before its text, and the text length is the caller's, to
    // fill an answer by bytes when a test needs it.
    return {next + u"*" + std::u16string(recordSize, u'т'), next};
}

// Three orders make four runs: the one asked for, two more records, and the run that finds nothing
// left. All four are made for a single request.
TEST(RunServer, aListingRunIsAnsweredWithTheNextRunsOfTheListingToItsEnd)
{
    ScriptedEngine engine;
    engine.whenEmpty = [](const ScriptedEngine::Run& run) { return listingStep(run, 3); };
    RunServer server(engine);
    const RunServer::Answer answer = server.answer("$$PIPP^NAKAZY(.P0)", "2026*");
    // The runs the workstation will make: each with the cursor the one before left.
    const std::vector<ScriptedEngine::Run> expected = {
        {u"$$PIPP^NAKAZY(.P0)", u"2026*"},
        {u"$$PIPP^NAKAZY(.P0)", u"2026*1"},
        {u"$$PIPP^NAKAZY(.P0)", u"2026*2"},
        {u"$$PIPP^NAKAZY(.P0)", u"2026*3"}, // the run that ends the listing
    };
    // Compares code and P0 of every run in order, so a run too many fails as much as one missing.
    EXPECT_EQ(engine.runs(), expected);
    const AnswerView view = answerOf(answer);
    // P0 as the asked run left it, not as it was sent: "2026*" went in.
    EXPECT_EQ(view.asked.p0, "2026*1");
    ASSERT_EQ(view.following.size(), 3u);
    EXPECT_EQ(answer.following, 3u);
    for (std::size_t k = 0; k < view.following.size(); ++k) {
        EXPECT_EQ(view.following[k].code, "$$PIPP^NAKAZY(.P0)");
        // p0In is the P0 a run was given. It is shifted by one against the expected runs, because
        // the first of those is the asked run, which is not among the following.
        EXPECT_EQ(fromUtf8(view.following[k].p0In), expected[k + 1].p0);
    }
    // The run that ends the listing travels with the rest, with its empty value.
    EXPECT_EQ(view.following.back().outcome.value, "");
}

TEST(RunServer, theRunsMadeAheadAreBoundedInRuns)
{
    ScriptedEngine engine;
    engine.whenEmpty = [](const ScriptedEngine::Run& run) { return listingStep(run, 1000); };
    // The limits are runs, then bytes. A mebibyte is far more than ten of these short records
    // take, so the count of runs is what stops the server.
    RunServer server(engine, {10, std::size_t{1} << 20});
    const RunServer::Answer answer = server.answer("$$PIPP^NAKAZY(.P0)", "2026*");
    EXPECT_EQ(answer.following, 9u); // the asked run and 9 more
    // The asked run starts at "2026*" and the nine after it at "2026*1" to "2026*9", ten runs in
    // all.
    EXPECT_EQ(answerOf(answer).following.back().p0In, "2026*9");
}

TEST(RunServer, theRunsMadeAheadAreBoundedInBytes)
{
    ScriptedEngine engine;
    // Records of 1,000 characters, 2 bytes each in UTF-8.
    engine.whenEmpty = [](const ScriptedEngine::Run& run) { return listingStep(run, 1000, 1000); };
    // A thousand runs are allowed but cannot be reached: at a little over 2,000 bytes a record,
    // about 30 fill the 65,536 bytes.
    const BatchLimits limits{1000, 64 * 1024};
    RunServer server(engine, limits);
    const RunServer::Answer answer = server.answer("$$PIPP^NAKAZY(.P0)", "2026*");
    EXPECT_LE(answer.payload.size(), limits.bytes);
    // The payload must also come close to the limit, here above 63,436 bytes. The margin is one
    // record's 2,000 bytes of text and up to 100 for its code and cursors; longer codes or cursors
    // would need a wider one.
    EXPECT_GT(answer.payload.size(), limits.bytes - 2100); // one more record would not fit
    // The count kept beside the payload has to agree with what the payload decodes to.
    EXPECT_EQ(answerOf(answer).following.size(), answer.following);
    EXPECT_GT(answer.following, 20u);
}

// A listing the limits cut goes on with the same code and the cursor of the first run left
// out: that answer is made before it is asked for, and given when it is asked for so.
TEST(RunServer, theNextAnswerOfACutListingIsMadeBeforeItsRequest)
{
    // Shared by both engines below, so that their answers can be compared byte for byte. With 25
    // orders and ten runs an answer, the listing takes three answers: 10, 10 and 6 runs.
    const auto year = [](const ScriptedEngine::Run& run) { return listingStep(run, 25); };
    ScriptedEngine engine;
    engine.whenEmpty = year;
    RunServer server(engine, {10, std::size_t{1} << 20});
    const std::string pipp = "$$PIPP^NAKAZY(.P0)";
    // Time is passed in rather than read by the server, so the age of a prepared answer does not
    // depend on how fast the test runs.
    const RunServer::Clock::time_point now = RunServer::Clock::now();
    EXPECT_EQ(answerOf(server.answer(pipp, "2026*", now)).following.back().p0In, "2026*9");
    // Ten runs were made for the request; these are ten more, begun at the cursor "2026*10" that
    // the tenth run left, before anyone has asked for them.
    server.prepareNext(now);
    ASSERT_EQ(engine.runs().size(), 20u);
    EXPECT_EQ(engine.runs()[10].p0, u"2026*10");

    // The same answer as a server that made nothing before gives, and nothing runs for it.
    ScriptedEngine fresh;
    fresh.whenEmpty = year;
    // The reference answer: a server with no earlier request, asked directly for the same
    // continuation.
    const RunServer::Answer expected =
        RunServer(fresh, {10, std::size_t{1} << 20}).answer(pipp, "2026*10");
    const RunServer::Answer second = server.answer(pipp, "2026*10", now);
    EXPECT_EQ(second.payload, expected.payload);
    EXPECT_EQ(second.following, 9u);
    // Still 20: the second answer came wholly from what was prepared.
    EXPECT_EQ(engine.runs().size(), 20u);

    // Then the last piece, up to the run that ends the listing; after it nothing is made.
    server.prepareNext(now);
    // Prepared from "2026*20": five records, then the run at "2026*25" that finds the listing at
    // its end, six runs in all.
    EXPECT_EQ(answerOf(server.answer(pipp, "2026*20", now)).following.back().outcome.value, "");
    // The listing is finished, so this call has nothing to continue and the count stays at 20 + 6
    // = 26.
    server.prepareNext(now);
    EXPECT_EQ(engine.runs().size(), 26u);
}

// In each case the answer for "2026*10" has been prepared, and then something other than a timely
// request for it arrives. That request must not be given the prepared answer, and the prepared
// answer must not outlive it.
TEST(RunServer, anAnswerMadeBeforeItsRequestServesOnlyThatRequestSoonEnough)
{
    struct Case
    {
        const char* what;
        std::string code, p0;
        // How long after the listing's request and its preparation the tested request comes; zero
        // unless the case is about age.
        std::chrono::milliseconds after;
    };
    const std::string pipp = "$$PIPP^NAKAZY(.P0)";
    // The last case asks with the very code and cursor that were prepared, one millisecond past
    // the time they stay fresh, so age alone decides it.
    const Case cases[] = {
        {"a write", "$$ZAPYS^NAKAZY(.P0)", "2026*10*0*т*т", {}},
        {"another cursor", pipp, "2026*11", {}},
        {"the listing begun again", pipp, "2026*", {}},
        {"a refused code", "$$KILL^NAKAZY(.P0)", "2026*10", {}},
        {"too late", pipp, "2026*10", RunServer::kPreparedFreshFor + std::chrono::milliseconds(1)},
    };
    for (const Case& c : cases) {
        ScriptedEngine engine;
        engine.whenEmpty = [](const ScriptedEngine::Run& run) { return listingStep(run, 25); };
        RunServer server(engine, {10, std::size_t{1} << 20});
        const RunServer::Clock::time_point now = RunServer::Clock::now();
        server.answer(pipp, "2026*", now);
        server.prepareNext(now);
        // The runs of the first answer and of the prepared one are already counted here; whatever
        // comes later belongs to the tested request.
        const std::size_t before = engine.runs().size();
        server.answer(c.code, c.p0, now + c.after);
        const std::vector<ScriptedEngine::Run>& runs = engine.runs();
        // The listing and the write are codes the server runs, so they must add runs; the
        // remaining case is refused and must add none.
        if (c.code == pipp || c.code.find("ZAPYS") != std::string::npos) {
            ASSERT_GT(runs.size(), before) << c.what; // run anew, not taken from what was made
            // The first new run has to be the request itself, with its own code and P0, before any
            // runs made ahead of it.
            EXPECT_EQ(runs[before].code, fromUtf8(c.code)) << c.what;
            EXPECT_EQ(runs[before].p0, fromUtf8(c.p0)) << c.what;
        } else {
            EXPECT_EQ(runs.size(), before) << c.what;
        }
        // What was made is gone: the continuation is run anew when it is asked for later.
        const std::size_t later = engine.runs().size();
        // Asked at the same moment as the tested request, so it is not age that makes it run
        // again, except in the last case: there the late request had already discarded the
        // prepared answer.
        server.answer(pipp, "2026*10", now + c.after);
        EXPECT_GT(engine.runs().size(), later) << c.what;
    }
}

TEST(RunServer, aListingRunThatFailedIsTheLastMadeAhead)
{
    ScriptedEngine engine;
    engine.queue({u"2026*1*a", u"2026*1"});
    // The second run fails with an error in the run, while the link itself holds (the false).
    engine.queue({u"", u"2026*1", u"GVUNDEF", false});
    // Two answers are queued, so a third run lands here and fails the test. It still returns an
    // answer, to let the server finish.
    engine.whenEmpty = [](const ScriptedEngine::Run&) {
        ADD_FAILURE() << "ran past a failed run";
        return ScriptedEngine::Answer{u""};
    };
    RunServer server(engine);
    const RunServer::Answer answer = server.answer("$$PIPP^NAKAZY(.P0)", "2026*");
    const AnswerView view = answerOf(answer);
    // The failed run is not dropped: it is sent as the last of the following, with its error.
    ASSERT_EQ(view.following.size(), 1u);
    EXPECT_EQ(view.following[0].outcome.error, "GVUNDEF");
}

TEST(RunServer, anExistenceTestIsAnsweredWithTheReadsOfItsFiveFields)
{
    ScriptedEngine engine;
    // One value for the existence test and five for the fields, taken in the order of the runs. 10
    // is what $DATA gives for a node with descendants but no value of its own.
    engine.queueValues({u"10", u"a", u"b", u"c", u"d", u"e"});
    RunServer server(engine);
    // A doubled quote and leading zeros, to show that the reads repeat the year and number as they
    // were written instead of a normalised form.
    const std::string test = "$D(^NAKAZY(\"20\"\"26\",007))";
    const RunServer::Answer answer = server.answer(test, "last P0");
    const AnswerView view = answerOf(answer);
    std::vector<ScriptedEngine::Run> expected{{fromUtf8(test), u"last P0"}};
    // Builds the five reads from $G(^NAKAZY("20""26",007,0)) to the same with 4, each given the P0
    // of the request.
    for (char index : std::string("01234"))
        expected.push_back(
            {u"$G(^NAKAZY(\"20\"\"26\",007," + std::u16string(1, index) + u"))", u"last P0"});
    EXPECT_EQ(engine.runs(), expected);
    ASSERT_EQ(view.following.size(), 5u);
    EXPECT_EQ(view.following[4].code, "$G(^NAKAZY(\"20\"\"26\",007,4))");
    // The sixth queued value reached the read of field 4, so values and codes are still paired
    // after encoding.
    EXPECT_EQ(view.following[4].outcome.value, "e");
}

// The contrast to listings and existence tests: one request, one run, nothing made ahead. Reading
// field 0 does not bring the other four fields with it.
TEST(RunServer, writesAndTheOtherRunsGoAlone)
{
    for (const char* code : {"$$ZAPYS^NAKAZY(.P0)", "$$DATA^NAKAZY(.P0)", "$P($ZD($H),\"/\",3)",
                             "$G(^NAKAZY(\"2026\",1,0))"}) {
        ScriptedEngine engine;
        engine.queueValues({u"1"});
        RunServer server(engine);
        const RunServer::Answer answer = server.answer(code, "2026*1*0*т*т");
        EXPECT_EQ(engine.runs().size(), 1u) << code;
        EXPECT_EQ(answer.following, 0u) << code;
    }
}

TEST(RunServer, aFailureOfTheRegisterTravelsAsSuch)
{
    ScriptedEngine engine;
    // A failure of the link with its kind, on an existence test: had it succeeded, five reads
    // would have followed.
    engine.queue({u"", std::nullopt, u"REQRECOV", true, LinkFailure::needsRecovery});
    RunServer server(engine);
    const RunServer::Answer answer = server.answer("$D(^NAKAZY(\"2026\",1))", "");
    const AnswerView view = answerOf(answer);
    EXPECT_TRUE(view.asked.linkFailed);
    EXPECT_EQ(view.asked.error, "REQRECOV");
    EXPECT_EQ(view.asked.linkFailure, LinkFailure::needsRecovery);
    EXPECT_TRUE(view.following.empty());
    // The server stops at the failed link and does not try the reads of the fields.
    EXPECT_EQ(engine.runs().size(), 1u);
}

TEST(RunServer, noAnswerPassesTheFrameLimitThoughItsRequestsP0IsNearIt)
{
    // The longest P0 a request frame can carry beside its code.
    const std::string longP0(kMaxFramePayload - 64, 'x');
    struct Case
    {
        const char* what;
        std::string code;
        std::u16string value; // what the engine answers the run
    };
    // The first case never reaches the engine. In the second the value is kMaxFramePayload
    // characters of two bytes each in UTF-8, twice the limit before P0 is added.
    const Case cases[] = {
        {"a refused code", "$$KILL^NAKAZY(.P0)", u""},
        {"an answer longer than the limit", "$G(^NAKAZY(\"2026\",1,0))",
         std::u16string(kMaxFramePayload, u'т')},
    };
    for (const Case& c : cases) {
        ScriptedEngine engine;
        // The engine hands the long P0 back as well, so an answer that returned it beside a report
        // would also be in danger of passing the limit.
        engine.queue({c.value, fromUtf8(longP0)});
        RunServer server(engine);
        const RunServer::Answer answer = server.answer(c.code, longP0);
        EXPECT_LE(answer.payload.size(), kMaxFramePayload) << c.what;
        const AnswerView view = answerOf(answer);
        EXPECT_FALSE(view.asked.error.empty()) << c.what;
        // Near the limit P0 is given up so that the report fits; a refusal with a short P0 returns
        // it.
        EXPECT_EQ(view.asked.p0, "") << c.what;
    }
}

// A save's lock: the runs the engine is asked for, a request after another, each answered as
// the case says, `after` seconds after the one before.
TEST(RunServer, aSavesLockEndsAtTheFirstRunThatIsNotItsNextWriteOrAfterThirtySeconds)
{
    // One request and the engine's answer to it. P0 begins with the year, the order's number and
    // the field; a value of "1" is an accepted write and "0" a refused one.
    struct Step
    {
        std::string code;
        std::string p0;
        std::u16string value = u"1";
        int after = 0;
        std::u16string error = {};
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        // Includes the runs the server adds itself to end a save, which no step asked for.
        std::vector<std::u16string> runs; // the codes the engine ran, in turn
        bool openAtEnd;                   // a save still holds its lock
        // The steps whose answer came after the save's last write (the standby's wait).
        std::vector<std::size_t> lastWrites = {};
    };
    const std::string write = "$$ZAPYS^NAKAZY(.P0)";
    const std::u16string zapys = u"$$ZAPYS^NAKAZY(.P0)";
    // The run that ends a save left open. It must come before the run that broke the save off, and
    // it is absent where the register closed the save itself, by taking field 4 or by refusing a
    // write.
    const std::u16string end = u"$$SAVEEND^NAKAZY()";
    const std::string years = "$$DATA^NAKAZY(.P0)";
    // An accepted write opens a save that waits for the next field of the same order; field 4
    // completes it. Numbers are compared by value, so 015 continues 15. After field 0 of order 15,
    // a write to order 16 or a skipped field first ends the open save, and then, being accepted,
    // holds a lock of its own: hence the true at the end of those cases. In the last case 31
    // seconds pass, one more than the wait.
    const Case cases[] = {
        {"a whole save",
         {{write, "2026*15*0*а*б"},
          {write, "2026*15*1*б*б"},
          {write, "2026*15*2*в*б"},
          {write, "2026*15*3*г*б"},
          {write, "2026*15*4*ґ*б"},
          {years, ""}},
         {zapys, zapys, zapys, zapys, zapys, fromUtf8(years)},
         false,
         {4}},
        {"a write of field 4 alone", {{write, "2026*15*4*ґ*б"}}, {zapys}, false, {0}},
        {"a refused field 4",
         {{write, "2026*15*0*а*б"},
          {write, "2026*15*1*б*б"},
          {write, "2026*15*2*в*б"},
          {write, "2026*15*3*г*б"},
          {write, "2026*15*4*ґ*б", u"0"}},
         {zapys, zapys, zapys, zapys, zapys},
         false},
        {"another run after field 0",
         {{write, "2026*15*0*а*б"}, {years, ""}},
         {zapys, end, fromUtf8(years)},
         false},
        {"a refused code after field 0",
         {{write, "2026*15*0*а*б"}, {"$$KILL^NAKAZY(.P0)", ""}},
         {zapys, end},
         false},
        {"another order's write",
         {{write, "2026*15*0*а*б"}, {write, "2026*16*1*б*б"}},
         {zapys, end, zapys},
         true},
        {"a field left out",
         {{write, "2026*15*0*а*б"}, {write, "2026*15*2*в*б"}},
         {zapys, end, zapys},
         true},
        {"the number written with leading zeros",
         {{write, "2026*15*0*а*б"}, {write, "2026*015*1*б*б"}},
         {zapys, zapys},
         true},
        {"a refused field 0",
         {{write, "2026*15*0*а*б", u"0"}, {years, ""}},
         {zapys, fromUtf8(years)},
         false},
        // Its save is ended at once: the fields sent after it are the register's to refuse.
        {"a field that failed unrefused",
         {{write, "2026*15*0*а*б"}, {write, "2026*15*1*б*б", u"", 0, u"%GTM-E-ERR"}},
         {zapys, zapys, end},
         false},
        {"the next write too late",
         {{write, "2026*15*0*а*б"}, {write, "2026*15*1*б*б", u"1", 31}},
         {zapys, end, zapys},
         true},
    };
    for (const Case& c : cases) {
        ScriptedEngine engine;
        // Covers the runs the server adds. When it ends a save before running a step, that run
        // takes the answer queued for the step, and the step gets this "1". Therefore a refusal or
        // an error can be scripted only for a step with no such run before it.
        engine.whenEmpty = [](const ScriptedEngine::Run&) { return ScriptedEngine::Answer{u"1"}; };
        RunServer server(engine);
        std::vector<std::size_t> lastWrites;
        // Declared outside the loop because the callback below records the step that was being
        // answered when it was called.
        std::size_t step = 0;
        server.setAfterSave([&] {
            lastWrites.push_back(step);
            // An empty report: nothing stands against acknowledging the save.
            return std::string();
        });
        // Starts at the clock's zero and is moved by hand; only the differences between the steps
        // matter.
        RunServer::Clock::time_point now{};
        for (; step < c.steps.size(); ++step) {
            now += std::chrono::seconds(c.steps[step].after);
            engine.queue({c.steps[step].value, std::nullopt, c.steps[step].error});
            server.answer(c.steps[step].code, c.steps[step].p0, now);
        }
        std::vector<std::u16string> ran;
        for (const ScriptedEngine::Run& run : engine.runs())
            ran.push_back(run.code);
        EXPECT_EQ(ran, c.runs) << c.what;
        // Has a value exactly while a save is held open.
        EXPECT_EQ(server.saveEndsAt().has_value(), c.openAtEnd) << c.what;
        EXPECT_EQ(lastWrites, c.lastWrites) << c.what;
    }
}

// A save sent at once: the writes after the one that ended it unwritten, which the register
// refuses too, are marked so the session counts them with it; any other write is a run.
TEST(RunServer, theRefusedRestOfASaveSentAtOnceCountsWithTheWriteThatEndedIt)
{
    const std::string write = "$$ZAPYS^NAKAZY(.P0)";
    struct Step
    {
        std::string code;
        std::string p0;
        std::u16string value;
        // What the answer is expected to say: whether this write belongs to a save already ended
        // by a refusal.
        bool restOfEndedSave;
    };
    struct Case
    {
        const char* what;
        // In the first case fields 1 to 4 are marked after the refused field 0, but a new field 0
        // starts a save again and is not. In the last, order 16 is not the refused order 15, so
        // its field 1 counts by itself; the run between then breaks the sequence, and field 2 is
        // not marked although it would have followed.
        std::vector<Step> steps;
    } cases[] = {
        {"refused at field 0",
         {{write, "2026*15*0*а*б", u"0", false},
          {write, "2026*15*1*б*б", u"0", true},
          {write, "2026*15*2*в*б", u"0", true},
          {write, "2026*15*3*г*б", u"0", true},
          {write, "2026*15*4*ґ*б", u"0", true},
          {write, "2026*15*0*а*б", u"0", false}}},
        {"refused at field 3, then saved again",
         {{write, "2026*15*0*а*б", u"1", false},
          {write, "2026*15*1*б*б", u"1", false},
          {write, "2026*15*2*в*б", u"1", false},
          {write, "2026*15*3*г*б", u"0", false},
          {write, "2026*15*4*ґ*б", u"0", true},
          {write, "2026*15*0*а*б", u"1", false}}},
        {"another order or another run after the refusal",
         {{write, "2026*15*0*а*б", u"0", false},
          {write, "2026*16*1*б*б", u"0", false},
          {"$$DATA^NAKAZY(.P0)", "", u"", false},
          {write, "2026*16*2*в*б", u"0", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedEngine engine;
        RunServer server(engine);
        for (const Step& step : c.steps) {
            engine.queue({step.value});
            EXPECT_EQ(server.answer(step.code, step.p0).restOfEndedSave, step.restOfEndedSave)
                << step.p0;
        }
    }
}

// A pair that refuses writes here refuses each before it runs, by the register's own refusal
// (which ends the save), and says it is no primary; reads go on. A save the standby did not get
// in a strict pair is answered with the report instead of its 1.
TEST(RunServer, theGateRefusesWritesBeforeTheyRunAndAnUnconfirmedSaveIsNotAcknowledged)
{
    ScriptedEngine engine;
    engine.whenEmpty = [](const ScriptedEngine::Run&) { return ScriptedEngine::Answer{u"1"}; };
    RunServer server(engine);
    std::string rule = "CUTOFF";
    // Captured by reference, so the test opens the gate later by clearing the rule. A rule that is
    // not empty refuses writes and names the reason.
    server.setWriteGate([&rule] { return rule; });
    std::string unconfirmed;
    server.setAfterSave([&unconfirmed] { return unconfirmed; });

    // Meant for the run of the refusal, not for the write, which never runs.
    engine.queue({u"0", std::nullopt, u"Запис відхилено (CUTOFF): ..."});
    const RunServer::Answer refused = server.answer("$$ZAPYS^NAKAZY(.P0)", "2026*15*0*а*б");
    EXPECT_EQ(answerOf(refused).asked.value, "0");
    EXPECT_EQ(answerOf(refused).asked.error, "Запис відхилено (CUTOFF): ...");
    ASSERT_EQ(engine.runs().size(), 1u);
    // The rule's name becomes the argument of the register's refusal, and this is the sole run the
    // write has caused.
    EXPECT_EQ(engine.runs().back().code, u"$$REFUSE^NAKAZY(\"CUTOFF\")");
    EXPECT_FALSE(server.saveEndsAt());
    const RunServer::Answer role = server.answer("$$ROLE^NAKAZY()", "");
    EXPECT_EQ(answerOf(role).asked.value, "standby");
    // The role was answered by the server itself while the gate is closed: the engine has not run
    // anything for it.
    EXPECT_EQ(engine.runs().size(), 1u);
    server.answer("$P($ZD($H),\"/\",3)", "");
    EXPECT_EQ(engine.runs().size(), 2u) << "a read runs";

    rule.clear();
    unconfirmed = "Запис не підтверджено: ...";
    // A write of field 4 completes a save even by itself, so the after-save callback is asked. The
    // register did accept it with "1", but the answer carries the callback's report and an empty
    // value.
    const RunServer::Answer written = server.answer("$$ZAPYS^NAKAZY(.P0)", "2026*15*4*а*б");
    EXPECT_EQ(engine.runs().back().code, u"$$ZAPYS^NAKAZY(.P0)");
    EXPECT_EQ(answerOf(written).asked.value, "");
    EXPECT_EQ(answerOf(written).asked.error, "Запис не підтверджено: ...");
    unconfirmed.clear();
    // With both strings empty, the register's own "1" goes through unchanged.
    EXPECT_EQ(answerOf(server.answer("$$ZAPYS^NAKAZY(.P0)", "2026*16*4*а*б")).asked.value, "1");
}

// By default after 30 s; the server's --save-wait sets another time.
TEST(RunServer, aSaveWithNoRequestForItsWaitEndsWithoutOne)
{
    using std::chrono::milliseconds;
    // The empty optional stands for a server made without a wait of its own, which must use the
    // default; the other sets 4 seconds.
    for (const std::optional<milliseconds> configured :
         {std::optional<milliseconds>(), std::optional<milliseconds>(4000)}) {
        const milliseconds wait = configured.value_or(RunServer::kDefaultSaveWait);
        SCOPED_TRACE(wait.count());
        ScriptedEngine engine;
        engine.whenEmpty = [](const ScriptedEngine::Run&) { return ScriptedEngine::Answer{u"1"}; };
        // Optional because the two cases use different constructors, and the server has to outlive
        // the branch that makes it.
        std::optional<RunServer> made;
        if (configured)
            made.emplace(engine, BatchLimits{}, *configured);
        else
            made.emplace(engine);
        RunServer& server = *made;
        const RunServer::Clock::time_point wrote{};
        server.answer("$$ZAPYS^NAKAZY(.P0)", "2026*15*0*а*б", wrote);
        ASSERT_EQ(server.saveEndsAt(), wrote + wait);
        // A millisecond before the deadline nothing may run; at the deadline itself, two lines on,
        // the save is ended. The bound is inclusive.
        server.endOverdueSave(wrote + wait - milliseconds(1));
        EXPECT_EQ(engine.runs().size(), 1u);
        server.endOverdueSave(wrote + wait);
        ASSERT_EQ(engine.runs().size(), 2u);
        EXPECT_EQ(engine.runs().back().code, u"$$SAVEEND^NAKAZY()");
        // With the save ended there is no deadline left to wait for.
        EXPECT_FALSE(server.saveEndsAt());
    }
}

} // namespace
} // namespace nakazy::remote
