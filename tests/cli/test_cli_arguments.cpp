// The command line's arguments, read in process: which command each one asks for with which
// operands, and which are usage errors, before anything reaches the register.
#include "Command.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nakazy::cli {
namespace {

using Kind = Command::Kind;

struct ArgumentCase
{
    const char* what;
    std::vector<std::string> arguments;
    std::optional<Kind> kind; // nullopt: a usage error
    std::u16string year = {};
    std::u16string number = {};
    CardTexts texts = {};
};

std::ostream& operator<<(std::ostream& out, const ArgumentCase& c)
{
    return out << c.what;
}

class Arguments : public testing::TestWithParam<ArgumentCase>
{
};

TEST_P(Arguments, areReadAsTheCommandOrRefused)
{
    const ArgumentCase& c = GetParam();
    const auto parsed = parseCommand(c.arguments);
    if (!c.kind) {
        const auto* error = std::get_if<UsageError>(&parsed);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->message, "");
        return;
    }
    const auto* command = std::get_if<Command>(&parsed);
    ASSERT_NE(command, nullptr) << std::get<UsageError>(parsed).message;
    EXPECT_EQ(command->kind, *c.kind);
    EXPECT_EQ(command->year, c.year);
    EXPECT_EQ(command->number, c.number);
    EXPECT_EQ(command->texts, c.texts);
}

const ArgumentCase kCases[] = {
    {"help", {"--help"}, Kind::Help},
    {"short help", {"-h"}, Kind::Help},
    {"version", {"--version"}, Kind::Version},
    {"years", {"years"}, Kind::Years},
    {"current year", {"current-year"}, Kind::CurrentYear},
    {"orders of a year", {"orders", "2004"}, Kind::Orders, u"2004"},
    {"orders of an empty year", {"orders", ""}, Kind::Orders},
    {"show keeps the number as given", {"show", "2004", " 15 "}, Kind::Show, u"2004", u" 15 "},
    {"write with escapes",
     {"write", "2004", "15", "a\\r\\nb", "Т1", "x\\ty", "back\\\\slash", ""},
     Kind::Write,
     u"2004",
     u"15",
     {u"a\r\nb", u"Т1", u"x\ty", u"back\\slash", u""}},
    {"an escaped year", {"show", "20\\t04", "1"}, Kind::Show, u"20\t04", u"1"},
    {"nothing", {}, std::nullopt},
    {"an unknown command", {"foo"}, std::nullopt},
    {"help with more", {"--help", "years"}, std::nullopt},
    {"version with more", {"--version", "years"}, std::nullopt},
    {"an unknown option", {"--verbose"}, std::nullopt},
    {"years with an operand", {"years", "2004"}, std::nullopt},
    {"orders without a year", {"orders"}, std::nullopt},
    {"show without a number", {"show", "2004"}, std::nullopt},
    {"show of an empty year", {"show", "", "15"}, std::nullopt},
    {"write of four texts", {"write", "2004", "15", "a", "b", "c", "d"}, std::nullopt},
    {"write of six texts", {"write", "2004", "15", "a", "b", "c", "d", "e", "f"}, std::nullopt},
    {"write of an empty year", {"write", "", "15", "a", "b", "c", "d", "e"}, std::nullopt},
    {"an unknown escape", {"write", "2004", "15", "a\\q", "b", "c", "d", "e"}, std::nullopt},
    {"a trailing backslash", {"write", "2004", "15", "a", "b", "c", "d", "e\\"}, std::nullopt},
    {"an escape in the year", {"show", "20\\x04", "15"}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, Arguments, testing::ValuesIn(kCases));

} // namespace
} // namespace nakazy::cli
