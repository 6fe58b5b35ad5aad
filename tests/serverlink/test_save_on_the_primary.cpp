// A save that meets the pair's standby: which refusals make the whole save go again once the
// primary answers, which never do, and how the wait for the primary ends.
#include "ScriptedEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"
#include "serverlink/Utf16.h"

#include <deque>
#include <gtest/gtest.h>

namespace nakazy {
namespace {

using test::ScriptedEngine;
using Runs = std::vector<ScriptedEngine::Run>;
using Clock = std::chrono::steady_clock;

const std::u16string kZapys = u"$$ZAPYS^NAKAZY(.P0)";
const std::u16string kAwait(ScriptedEngine::kAwaitPrimary);
const std::u16string kStandby =
    u"Запис відхилено (STANDBY): це резервний реєстр: він лише для читання";
const std::u16string kNoSave = u"Запис відхилено (NOSAVE): поля 1–4 записують лише одне за одним";
const CardTexts kCard{u"a", u"b", u"c", u"d", u"e"};

ScriptedEngine::Answer taken()
{
    return {u"1"};
}
ScriptedEngine::Answer refused(const std::u16string& report)
{
    return {u"0", std::nullopt, report};
}
ScriptedEngine::Answer broken()
{
    return {u"", std::nullopt, u"Зв'язок із сервером реєстру обірвався", true,
            LinkFailure::serverUnreachable};
}

// The runs of one whole save of kCard, fields 0 to `last`.
Runs saveRuns(int last = 4)
{
    Runs runs;
    for (int index = 0; index <= last; ++index)
        runs.push_back({kZapys, u"2026*7*" + std::u16string(1, char16_t(u'0' + index)) + u"*" +
                                    kCard[index] + u"*b"});
    return runs;
}

Runs operator+(Runs first, const Runs& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const Runs kAwaited{{kAwait, u""}};

class SaveOnThePrimary : public testing::Test
{
protected:
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    ServerLink link{engine};

    void queue(std::initializer_list<ScriptedEngine::Answer> answers)
    {
        for (const auto& answer : answers)
            engine->queue(answer);
    }
    SaveOutcome save() { return writeOrderCard(link, u"2026", u"7", kCard); }
};

// The standby or a stopping server refused a field, or a later field found the save gone:
// nothing was stored, so the save goes again, whole, from field 0, once the primary answers.
TEST_F(SaveOnThePrimary, aSaveThatStoredNothingGoesAgainWholeOnceThePrimaryAnswers)
{
    struct Case
    {
        const char* name;
        std::vector<ScriptedEngine::Answer> first; // the first save's answers
        Runs firstRuns;
    } cases[] = {
        {"standby at field 0", {refused(kStandby)}, saveRuns(0)},
        {"standby at the commit",
         {taken(), taken(), taken(), taken(), refused(kStandby)},
         saveRuns(4)},
        {"save gone at field 2", {taken(), taken(), refused(kNoSave)}, saveRuns(2)},
        {"server stopping at field 3",
         {taken(), taken(), taken(), refused(u"Запис відхилено (STOPPING): сервер зупиняється")},
         saveRuns(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine = std::make_shared<ScriptedEngine>();
        link = ServerLink(engine);
        engine->primaryFound = [] { return true; };
        for (const auto& answer : c.first)
            engine->queue(answer);
        queue({taken(), taken(), taken(), taken(), taken()});
        const SaveOutcome outcome = save();
        EXPECT_EQ(outcome.verdict, SaveVerdict::Written);
        EXPECT_EQ(link.ErrorText(), u"");
        EXPECT_EQ(engine->runs(), c.firstRuns + kAwaited + saveRuns());
    }
}

// A link that failed once a field was sent may have stored the save (its last field), and a
// refusal by any other rule is the clerk's to read: neither waits nor goes again.
TEST_F(SaveOnThePrimary, aBrokenLinkOrAnotherRuleNeverMakesTheSaveAgain)
{
    struct Case
    {
        const char* name;
        std::vector<ScriptedEngine::Answer> answers;
    } cases[] = {
        {"broken after the last field", {taken(), taken(), taken(), taken(), broken()}},
        {"broken at field 1", {taken(), broken()}},
        {"locked", {refused(u"Запис відхилено (LOCKED): цей наказ саме записують")}},
        {"save gone at field 0", {refused(kNoSave)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine = std::make_shared<ScriptedEngine>();
        link = ServerLink(engine);
        engine->primaryFound = [] { return true; };
        for (const auto& answer : c.answers)
            engine->queue(answer);
        EXPECT_EQ(save().verdict, SaveVerdict::Refused);
        EXPECT_EQ(engine->runs(), saveRuns(static_cast<int>(c.answers.size()) - 1));
        EXPECT_TRUE(engine->primaryWaits.empty());
    }
}

// No primary by the bound: the standby's refusal is the save's outcome, its report as it came;
// every wait had the same bound, kPrimaryWait from the first refusal, however often the primary
// that answered refused again.
TEST_F(SaveOnThePrimary, withNoPrimaryByTheBoundTheStandbysRefusalStands)
{
    int waits = 0;
    engine->primaryFound = [&waits] { return ++waits < 3; };
    engine->whenEmpty = [](const ScriptedEngine::Run&) { return refused(kStandby); };
    const Clock::time_point began = Clock::now();
    const SaveOutcome outcome = save();
    EXPECT_EQ(outcome.verdict, SaveVerdict::Refused);
    EXPECT_EQ(outcome.lastIndex, 0);
    EXPECT_EQ(link.ErrorText(), kStandby);
    EXPECT_FALSE(link.linkFailed());
    EXPECT_EQ(engine->runs(),
              saveRuns(0) + kAwaited + saveRuns(0) + kAwaited + saveRuns(0) + kAwaited);
    ASSERT_EQ(engine->primaryWaits.size(), 3U);
    for (const Clock::time_point until : engine->primaryWaits)
        EXPECT_EQ(until, engine->primaryWaits.front());
    EXPECT_GE(engine->primaryWaits.front(), began + kPrimaryWait);
    EXPECT_LE(engine->primaryWaits.front(), Clock::now() + kPrimaryWait);
}

// A save's five writes go to the engine in one flight (Engine::runInOrder), each with the code
// and P0 a write of its own makes. A server makes every run of the flight: those after a refused
// one it refuses with NOSAVE, and the save reads the answers as far as the first that ends it.
TEST_F(SaveOnThePrimary, theFiveWritesGoInOneFlightAndTheFirstAnswerThatEndsItDecides)
{
    const std::u16string kLocked = u"Запис відхилено (LOCKED): цей наказ саме записують";
    struct Case
    {
        const char* name;
        std::vector<ScriptedEngine::Answer> answers; // the server's, one a run of the flight
        SaveVerdict verdict;
        int lastIndex;
        std::u16string errorText;
        bool linkFailed;
    } cases[] = {
        {"written",
         {taken(), taken(), taken(), taken(), taken()},
         SaveVerdict::Written,
         4,
         u"",
         false},
        {"locked at field 0, the rest refused as no save",
         {refused(kLocked), refused(kNoSave), refused(kNoSave), refused(kNoSave), refused(kNoSave)},
         SaveVerdict::Refused,
         0,
         kLocked,
         false},
        {"too long at field 2",
         {taken(), taken(), refused(u"Запис відхилено (TOOLONG): ..."), refused(kNoSave),
          refused(kNoSave)},
         SaveVerdict::Refused,
         2,
         u"Запис відхилено (TOOLONG): ...",
         false},
        // The connection broke with field 3 sent: the save may have been stored or not.
        {"broken at field 3",
         {taken(), taken(), taken(), broken()},
         SaveVerdict::Refused,
         3,
         broken().error,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine = std::make_shared<ScriptedEngine>();
        link = ServerLink(engine);
        engine->wholeFlights = true;
        engine->primaryFound = [] { return true; };
        for (const auto& answer : c.answers)
            engine->queue(answer);
        const SaveOutcome outcome = save();
        EXPECT_EQ(outcome.verdict, c.verdict);
        EXPECT_EQ(outcome.lastIndex, c.lastIndex);
        EXPECT_EQ(outcome.lastAnswer, c.answers[c.lastIndex].value);
        EXPECT_EQ(link.ErrorText(), c.errorText);
        EXPECT_EQ(link.linkFailed(), c.linkFailed);
        // The link holds the deciding run's outcome, as though no run had followed it.
        EXPECT_EQ(link.workedRuns(), static_cast<std::uint64_t>(c.lastIndex + !c.linkFailed));
        EXPECT_EQ(link.lastLinkFailure().count, c.linkFailed ? 1U : 0U);
        EXPECT_EQ(engine->runs(), saveRuns());
        EXPECT_EQ(engine->flights, std::vector<std::size_t>{5}) << "made once, never again";
        EXPECT_TRUE(engine->primaryWaits.empty());
    }
}

// The standby refused field 0 and the server the rest as no save: the first refusal decides, so
// the save goes again, whole and in one flight, once the primary answers.
TEST_F(SaveOnThePrimary, aFlightTheStandbyRefusedGoesAgainWholeOnceThePrimaryAnswers)
{
    engine->wholeFlights = true;
    engine->primaryFound = [] { return true; };
    queue({refused(kStandby), refused(kNoSave), refused(kNoSave), refused(kNoSave),
           refused(kNoSave)});
    queue({taken(), taken(), taken(), taken(), taken()});
    const SaveOutcome outcome = save();
    EXPECT_EQ(outcome.verdict, SaveVerdict::Written);
    EXPECT_EQ(link.ErrorText(), u"");
    EXPECT_EQ(engine->runs(), saveRuns() + kAwaited + saveRuns());
    EXPECT_EQ(engine->flights, (std::vector<std::size_t>{5, 5}));
}

// The server engine's own wait: a new connection each look, asking the role, until the
// primary answers; none at all with one host named.
class ScriptedHosts final : public ServerEngine
{
public:
    bool several = true;
    std::deque<std::string> roles; // the role each look finds; "" a link that failed
    int closed = 0;
    std::vector<std::string> codes;

    RunOutcome run(std::u16string_view code, std::u16string_view p0) override
    {
        return runThroughUtf8(code, p0);
    }
    Utf8RunOutcome runUtf8(std::string_view code, std::string_view p0) override
    {
        codes.emplace_back(code);
        role_ = roles.empty() ? "standby" : roles.front();
        if (!roles.empty())
            roles.pop_front();
        if (role_.empty())
            return {{}, p0, "обірвався", true, LinkFailure::serverUnreachable};
        return {role_, p0, {}, false, LinkFailure::other};
    }
    std::optional<Utf8RunOutcome> runAtOnce(std::string_view, std::string_view) override
    {
        return std::nullopt;
    }
    bool awaitServer(const std::function<bool()>&) override { return true; }
    void closeConnection() override { ++closed; }
    std::u16string serverName() const override { return u"a:1"; }
    std::chrono::milliseconds runDeadline() const override { return std::chrono::seconds(10); }
    bool namesSeveralHosts() const override { return several; }

private:
    std::string role_;
};

TEST(ServerEngineAwaitsPrimary, looksAnewOnANewConnectionUntilThePrimaryAnswers)
{
    ScriptedHosts hosts;
    hosts.roles = {"standby", "", "primary"};
    EXPECT_TRUE(hosts.awaitPrimary(Clock::now() + std::chrono::seconds(10)));
    EXPECT_EQ(hosts.closed, 3);
    EXPECT_EQ(hosts.codes, std::vector<std::string>(3, "$$ROLE^NAKAZY()"));
}

TEST(ServerEngineAwaitsPrimary, givesUpAtItsBoundAndNeverWaitsWithOneHost)
{
    ScriptedHosts hosts;
    const Clock::time_point until = Clock::now() + 2 * ServerEngine::kPrimaryLookEvery;
    EXPECT_FALSE(hosts.awaitPrimary(until));
    EXPECT_GE(hosts.codes.size(), 1U);
    EXPECT_LE(hosts.codes.size(), 3U);

    ScriptedHosts one;
    one.several = false;
    EXPECT_FALSE(one.awaitPrimary(Clock::now() + std::chrono::seconds(10)));
    EXPECT_TRUE(one.codes.empty());
    EXPECT_EQ(one.closed, 0);
}

} // namespace
} // namespace nakazy
