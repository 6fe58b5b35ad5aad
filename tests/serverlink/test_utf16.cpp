// Texts cross to the M engine as UTF-8: every text must arrive, malformed ones included.
#include "serverlink/Utf16.h"

#include <gtest/gtest.h>

using nakazy::fromUtf8;
using nakazy::toUtf8;

TEST(Utf16, decodesWellFormedTexts)
{
    struct
    {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"2004*15", u"2004*15"},
        {"\xD0\x9D\xD0\xB0\xD0\xBA\xD0\xB0\xD0\xB7 \xE2\x84\x96", u"Наказ №"},
        {"\r\n\t", u"\r\n\t"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"\xF0\x9F\x93\x84", u"\U0001F4C4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromUtf8(c.utf8), c.utf16);
        EXPECT_EQ(toUtf8(c.utf16), c.utf8);
        EXPECT_EQ(nakazy::invalidUtf8At(c.utf8), std::string::npos);
    }
}

TEST(Utf16, replacesWhatIsNoCharacter)
{
    struct
    {
        std::string utf8;
        std::u16string utf16;
        std::size_t invalidAt = 0; // where invalidUtf8At finds the first fault
    } cases[] = {
        {"\x80x", u"\uFFFDx"},                   // a continuation byte alone
        {"\xD0", u"\uFFFD"},                     // cut short at the end
        {"\xE2\x84x", u"\uFFFD\uFFFDx"},         // cut short before a letter
        {"\xC0\x80", u"\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // a surrogate
        {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},           // overlong in three bytes
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"ok \xCF\xF0\xE8", u"ok \uFFFD\uFFFD\uFFFD", 3},  // CP1251 after ASCII
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromUtf8(c.utf8), c.utf16);
        EXPECT_EQ(nakazy::invalidUtf8At(c.utf8), c.invalidAt) << c.utf8;
    }
}

TEST(Utf16, encodesUnpairedSurrogatesAsReplacement)
{
    EXPECT_EQ(toUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(toUtf8(std::u16string{char16_t(0xDC00), u'a'}), "\xEF\xBF\xBD"
                                                              "a");
}
