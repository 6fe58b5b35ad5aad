#pragma once

#include <string>
#include <string_view>

namespace nakazy {

// A text member of the link, kept in the form it last came in: UTF-16 from the register
// calls, UTF-8 from the engine. The other form is made when it is first asked for, and only
// then, so a text that only passes through (P0 from one run to the next, a record on its way
// to a list) is never converted. Its buffers are kept from one text to the next.
class LinkText
{
public:
    LinkText() = default;
    explicit LinkText(std::u16string text) : utf16_(std::move(text)) {}

    void assign(std::u16string text);
    // `text` may be a view of this text's own UTF-8 form.
    void assignUtf8(std::string_view text);

    // The text in either form; a reference or view holds until the text next changes.
    const std::u16string& utf16() const;
    std::string_view utf8() const;

    bool empty() const { return hasUtf16_ ? utf16_.empty() : utf8_.empty(); }

private:
    mutable std::u16string utf16_;
    mutable std::string utf8_;
    mutable bool hasUtf16_ = true;
    mutable bool hasUtf8_ = true;
};

} // namespace nakazy
