/*
 * Holds two field cutters to the same rules: ExtractField on UTF-16 text and Utf8Field on UTF-8
 * bytes. The table states the rules for ExtractField, and its cases with a one-character ASCII
 * delimiter run through Utf8Field too, those with ";" once more with "*". A further test compares
 * both cutters over whole records, damaged bytes included, and the last one covers the empty
 * delimiter. Fields count from 1, and an index outside 1 to 100 is expected to give an empty
 * field.
 */
#include "serverlink/Utf16.h"
#include "textfields/ExtractField.h"

#include <cctype>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using nakazy::ExtractField;
using nakazy::fromUtf8;
using nakazy::toUtf8;
using nakazy::Utf8Field;

namespace {

struct FieldCase
{
    // Also becomes the test's name, with everything but letters and digits turned into '_', so two
    // cases must still differ after that.
    const char* what;
    std::u16string text;
    std::u16string delimiter;
    int index;
    std::u16string expected;
};

// GoogleTest prints a parameter through this operator, which keeps texts of 33000 characters out
// of the test output.
std::ostream& operator<<(std::ostream& out, const FieldCase& c)
{
    return out << c.what;
}

// "1;2;...;count"
std::u16string numberedFields(int count, std::u16string_view delimiter)
{
    // Field k reads as the number k, so a miscount shows in the result. No delimiter follows the
    // last field: 100 fields hold 99 delimiters and field 100 runs to the end of the text, while
    // with 101 fields it stops at the 100th delimiter.
    std::u16string text;
    for (int k = 1; k <= count; ++k) {
        if (k > 1)
            text += delimiter;
        for (char c : std::to_string(k))
            text += static_cast<char16_t>(c);
    }
    return text;
}

// A head of 33000 characters puts the first delimiter beyond 32767, the highest signed 16-bit
// number; the tail of 40000 makes a single field longer than that.
const std::u16string kLongHead(33000, u'a'); // past the 16-bit positions
const std::u16string kLongTail(40000, u'b');

class ExtractFieldTable : public testing::TestWithParam<FieldCase>
{
};

// A case written with ";" must hold just the same with "*", the delimiter every record uses.
std::u16string withAsterisks(std::u16string text)
{
    for (char16_t& ch : text)
        if (ch == u';')
            ch = u'*';
    return text;
}

// The UTF-8 form cuts a one-character ASCII delimiter's fields to the same characters.
void expectSameFromUtf8(const std::u16string& text, char delimiter, int index,
                        const std::u16string& expected)
{
    // The field is a view into these bytes, so they need a variable that outlives the checks
    // below.
    const std::string bytes = toUtf8(text);
    const std::string_view field = Utf8Field(bytes, delimiter, index);
    EXPECT_EQ(fromUtf8(field), expected) << "cut from UTF-8";
    // Where an empty field points is left open; only one with content must lie within `bytes`.
    if (!field.empty()) { // a view into the text, not a copy
        EXPECT_TRUE(field.data() >= bytes.data() && field.data() < bytes.data() + bytes.size());
    }
}

TEST_P(ExtractFieldTable, givesTheField)
{
    const FieldCase& c = GetParam();
    EXPECT_EQ(ExtractField(c.text, c.delimiter, c.index), c.expected);
    // Utf8Field takes its delimiter as one char, so the cases with a longer delimiter are checked
    // on ExtractField alone.
    if (c.delimiter == u";") {
        EXPECT_EQ(ExtractField(withAsterisks(c.text), u"*", c.index), withAsterisks(c.expected));
        expectSameFromUtf8(c.text, ';', c.index, c.expected);
        expectSameFromUtf8(withAsterisks(c.text), '*', c.index, withAsterisks(c.expected));
    } else if (c.delimiter.size() == 1 && c.delimiter[0] < 0x80) {
        // A character below 0x80 is one byte in UTF-8 and never part of a longer sequence, so a
        // cut at that byte cannot split a character.
        expectSameFromUtf8(c.text, static_cast<char>(c.delimiter[0]), c.index, c.expected);
    }
}

// Two rules here are easy to break. A text without the delimiter has no fields, so "ABC" gives an
// empty first field, although the last field of "A;BB;CCC" does run to the end. And the next field
// starts one character after the place a delimiter was found, however long it is: ";;" is found at
// offset 2 in "ab;;cd", so field 2 starts at 3 and is ";cd". In "a;;;b" it is found at 1 and again
// at 2, which leaves field 2 empty and makes field 3 ";b".
INSTANTIATE_TEST_SUITE_P(
    Rules, ExtractFieldTable,
    testing::Values(
        FieldCase{"a field in the middle", u"A;BB;CCC", u";", 2, u"BB"},
        FieldCase{"the first field", u"A;BB;CCC", u";", 1, u"A"},
        FieldCase{"the last field", u"A;BB;CCC", u";", 3, u"CCC"},
        FieldCase{"beyond the last delimiter", u"A;BB;CCC", u";", 4, u""},
        FieldCase{"the highest index", u"A;BB;CCC", u";", 100, u""},
        FieldCase{"no delimiter, index 1", u"ABC", u";", 1, u""},
        FieldCase{"no delimiter, index 2", u"ABC", u";", 2, u""},
        FieldCase{"one character", u"X", u";", 1, u""}, FieldCase{"empty text", u"", u";", 1, u""},
        FieldCase{"empty text, index 7", u"", u";", 7, u""},
        FieldCase{"leading delimiter, first field", u";A;B", u";", 1, u""},
        FieldCase{"leading delimiter, second field", u";A;B", u";", 2, u"A"},
        FieldCase{"adjacent delimiters", u"A;;B", u";", 2, u""},
        FieldCase{"after adjacent delimiters", u"A;;B", u";", 3, u"B"},
        FieldCase{"ends with the delimiter", u"A;B;", u";", 3, u""},
        FieldCase{"past a trailing delimiter", u"A;B;", u";", 4, u""},
        FieldCase{"only the delimiter", u";", u";", 1, u""},
        FieldCase{"only the delimiter, index 2", u";", u";", 2, u""},
        FieldCase{"blanks are kept", u"2004* 15 *x", u"*", 2, u" 15 "},
        FieldCase{"longer delimiter leaves its tail", u"ab;;cd", u";;", 2, u";cd"},
        FieldCase{"longer delimiter, first field", u"ab;;cd", u";;", 1, u"ab"},
        FieldCase{"overlapping longer delimiter", u"a;;;b", u";;", 2, u""},
        FieldCase{"overlapping longer delimiter, third", u"a;;;b", u";;", 3, u";b"},
        FieldCase{"case-sensitive delimiter", u"aXbxc", u"x", 2, u"c"},
        FieldCase{"Cyrillic fields", u"Наказ*Про відпустку", u"*", 2, u"Про відпустку"},
        FieldCase{"150 fields, index 100", numberedFields(150, u";"), u";", 100, u"100"},
        FieldCase{"150 fields, index 99", numberedFields(150, u";"), u";", 99, u"99"},
        FieldCase{"100 fields, index 100 runs to the end", numberedFields(100, u";"), u";", 100,
                  u"100"},
        FieldCase{"101 fields, index 100", numberedFields(101, u";"), u";", 100, u"100"},
        FieldCase{"index 0", u"A;B", u";", 0, u""}, FieldCase{"index -1", u"A;B", u";", -1, u""},
        FieldCase{"index 101", numberedFields(150, u";"), u";", 101, u""},
        FieldCase{"long text, first field", kLongHead + u";BB;CCC", u";", 1, kLongHead},
        FieldCase{"long text, delimiter past 32767", kLongHead + u";BB;CCC", u";", 2, u"BB"},
        FieldCase{"long text, after the last delimiter", kLongHead + u";BB;CCC", u";", 3, u"CCC"},
        FieldCase{"long text, beyond the delimiters", kLongHead + u";BB;CCC", u";", 4, u""},
        FieldCase{"long field running to the end", u"A;" + kLongTail, u";", 2, kLongTail}),
    [](const testing::TestParamInfo<FieldCase>& param) {
        std::string name = param.param.what;
        // GoogleTest accepts only letters, digits and underscores in these names. The cast is
        // needed because isalnum is undefined for negative char values.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Every field of records as the server answers them, cut from the UTF-8 bytes, is the field
// ExtractField cuts from the characters; also where the bytes are no valid UTF-8 (each bad
// byte is one replacement character either way) and where a character takes four bytes.
TEST(Utf8Field, cutsWhatExtractFieldCuts)
{
    // Several damaged records break a character off right before a "*". A decoder that swallowed
    // the byte after a lone lead byte would lose that delimiter and shift the later fields;
    // "\xD0*\xD0*\xD0" has to stay three fields of one replacement character each.
    const std::string records[] = {
        toUtf8(u"2004*15*Наказ директора*Про відпустку*Іваненко*01.02.2004*ґ"),
        toUtf8(u"2004*15"),
        toUtf8(u"*7*****"),
        toUtf8(u"двотисячний*1*a*b*c*d*e*f*g*h"),
        toUtf8(u"2004*1*\U0001F600*\U0001F600\U0001F600*x"),
        "2004*1*\xD0*\xE2\x82*\xF0\x9F\x98*\xFF\xFE*\x80\xBF*end",
        "\xD0*\xD0*\xD0",
        "*",
        "no delimiter at all",
    };
    // Runs one step past both ends of 1 to 100, so the cutters must also agree on the indexes that
    // give nothing.
    for (const std::string& record : records)
        for (int index = 0; index <= 101; ++index)
            EXPECT_EQ(fromUtf8(Utf8Field(record, '*', index)),
                      ExtractField(fromUtf8(record), u"*", index))
                << testing::PrintToString(record) << ", field " << index;
}

TEST(ExtractField, emptyDelimiterThrows)
{
    // The delimiter is refused even when the text is empty and there would be nothing to cut.
    EXPECT_THROW(ExtractField(u"A;B", u"", 1), std::invalid_argument);
    EXPECT_THROW(ExtractField(u"", u"", 1), std::invalid_argument);
}

} // namespace
