// nakazy-cli orders in process, against a scripted engine: each order is printed before the
// next one is asked for, and its texts are cut and escaped from the answer's bytes.
#include "app/cli/Command.h"
#include "app/cli/Run.h"
#include "serverlink/ServerLink.h"
#include "tests/serverlink/ScriptedEngine.h"

#include <gtest/gtest.h>
#include <sstream>

namespace nakazy::cli {
namespace {

TEST(Orders, eachOrderIsPrintedAsItsAnswerArrives)
{
    const std::u16string records[] = {u"2004*1*перший*a\tb*c\\d*e\r\nf*g", u"2004*2*другий",
                                      u"2004* 3 *******зайве"};
    auto engine = std::make_shared<test::ScriptedEngine>();
    std::ostringstream out;
    std::vector<std::string> printedBeforeRun;
    engine->whenEmpty = [&](const test::ScriptedEngine::Run&) {
        printedBeforeRun.push_back(out.str());
        const std::size_t next = printedBeforeRun.size() - 1;
        return test::ScriptedEngine::Answer{next < std::size(records) ? records[next] : u""};
    };
    ServerLink link(engine);
    const Command command = std::get<Command>(parseCommand({"orders", "2004"}));
    std::ostringstream err;

    EXPECT_EQ(runCommand(
                  command, [&link]() -> ServerLink& { return link; }, out, err),
              kExitDone);
    const std::string lines[] = {"1\tперший\ta\\tb\tc\\\\d\te\\r\\nf\tg\n", "2\tдругий\t\t\t\t\n",
                                 " 3 \t\t\t\t\t\n"};
    ASSERT_EQ(printedBeforeRun.size(), 4u);
    EXPECT_EQ(printedBeforeRun[0], "");
    EXPECT_EQ(printedBeforeRun[1], lines[0]);
    EXPECT_EQ(printedBeforeRun[2], lines[0] + lines[1]);
    EXPECT_EQ(printedBeforeRun[3], lines[0] + lines[1] + lines[2]);
    EXPECT_EQ(out.str(), lines[0] + lines[1] + lines[2]);
    EXPECT_EQ(err.str(), "");
}

} // namespace
} // namespace nakazy::cli
