/*
 * Converts a text between UTF-16 and UTF-8 on demand: assigning one form marks the other stale,
 * and a getter that finds its form stale rebuilds it from the other.
 */
#include "LinkText.h"

#include "Utf16.h"

namespace nakazy {

void LinkText::assign(std::u16string text)
{
    utf16_ = std::move(text);
    hasUtf16_ = true;
    hasUtf8_ = false;
}

void LinkText::assignUtf8(std::string_view text)
{
    // Returning here also keeps a UTF-16 form already made, which the lines below would mark
    // stale.
    if (hasUtf8_ && text.data() == utf8_.data() && text.size() == utf8_.size())
        return; // the text it holds already
    utf8_.assign(text);
    hasUtf8_ = true;
    hasUtf16_ = false;
}

const std::u16string& LinkText::utf16() const
{
    if (!hasUtf16_) {
        utf16_ = fromUtf8(utf8_);
        hasUtf16_ = true;
    }
    return utf16_;
}

std::string_view LinkText::utf8() const
{
    if (!hasUtf8_) {
        utf8_.clear();
        appendUtf8(utf8_, utf16_);
        hasUtf8_ = true;
    }
    return utf8_;
}

} // namespace nakazy
