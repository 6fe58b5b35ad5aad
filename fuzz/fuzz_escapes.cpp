// The command line's escape reading against a model: \\, \t, \r and \n stand for their
// characters, any other backslash refuses the whole text. Writing a text and reading it back
// gives the text; what is written is one line.
#include "FuzzInput.h"
#include "app/cli/Escapes.h"
#include "serverlink/Utf16.h"

namespace {

using nakazy::fuzz::check;

std::optional<std::u16string> modelUnescape(std::u16string_view text)
{
    std::u16string out;
    bool afterBackslash = false;
    for (char16_t c : text) {
        if (!afterBackslash) {
            if (c == u'\\')
                afterBackslash = true;
            else
                out += c;
            continue;
        }
        afterBackslash = false;
        switch (c) {
        case u'\\':
            out += u'\\';
            break;
        case u't':
            out += u'\t';
            break;
        case u'r':
            out += u'\r';
            break;
        case u'n':
            out += u'\n';
            break;
        default:
            return std::nullopt;
        }
    }
    if (afterBackslash)
        return std::nullopt;
    return out;
}

// The writing side, as the output writes a text.
std::u16string escaped(std::u16string_view text)
{
    std::string out;
    nakazy::cli::appendEscaped(out, nakazy::toUtf8(text));
    return nakazy::fromUtf8(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::u16string text =
        nakazy::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::optional<std::u16string> read = nakazy::cli::unescapeText(text);
    check(read == modelUnescape(text), "escape reading differs from the model");
    if (read && text.find_first_of(u"\t\r\n") == std::u16string::npos)
        check(escaped(*read) == text, "a read text is not written back as it came");
    const std::u16string written = escaped(text);
    check(written.find_first_of(u"\t\r\n") == std::u16string::npos, "a written text spans lines");
    check(nakazy::cli::unescapeText(written) == text, "a written text does not read back");
    return 0;
}
