#pragma once

#include <string>
#include <string_view>

// The register calls send a few fixed forms of code text. Recognised, they can be run without
// compiling a new text for every year and number; a server that takes code from elsewhere can
// run these and refuse the rest.
namespace nakazy {

enum class CodeShape
{
    Other,       // any other text: run as the M expression it is
    YearList,    // $$DATA^NAKAZY(.P0)
    OrderList,   // $$PIPP^NAKAZY(.P0)
    FieldWrite,  // $$ZAPYS^NAKAZY(.P0)
    CurrentYear, // $P($ZD($H),"/",3)
    OrderExists, // $D(^NAKAZY("year",number))
    FieldRead,   // $G(^NAKAZY("year",number,index))
    Role,        // $$ROLE^NAKAZY(): whether the register takes writes here (a standby does not)
};

struct RecognisedCode
{
    CodeShape shape = CodeShape::Other;
    // OrderExists and FieldRead: the year literal's text with its doubled quotes single again,
    // and the number's digits as the code writes them (a view into the code).
    std::string year;
    std::string_view number;
    int index = 0; // FieldRead: the field index, 0 to 4

    bool operator==(const RecognisedCode&) const = default;
};

// What `code` (UTF-8) is. Only the exact texts count: names as written, no blanks, a year as
// one string literal ("20""04" is the year 20"04), a number of one or more digits 0 to 9 and
// an index of one digit 0 to 4. Anything else is Other.
RecognisedCode recogniseCode(std::string_view code);

} // namespace nakazy
