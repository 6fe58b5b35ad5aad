#pragma once

#include <optional>
#include <string_view>

// STAND-IN, to be replaced at merge by the core's one recogniser of the register's code
// shapes (serverlink), which the GT.M engine uses too; the server's whitelist must not keep a
// recogniser of its own. Same meaning: the register's own expressions, and nothing else.
namespace nakazy::remote {

enum class RegisterCodeKind
{
    Years,       // $$DATA^NAKAZY(.P0)
    CurrentYear, // $P($ZD($H),"/",3)
    NextOrder,   // $$PIPP^NAKAZY(.P0)
    Write,       // $$ZAPYS^NAKAZY(.P0)
    OrderExists, // $D(^NAKAZY("year",number))
    FieldRead,   // $G(^NAKAZY("year",number,index))
};

// The kind of the register's expression that `code` is, exactly as the register calls write
// it: a year as an M string literal (its quotes doubled), a number of digits only, an index
// 0 to 4; nullopt for any other text.
std::optional<RegisterCodeKind> recogniseRegisterCode(std::u16string_view code);

} // namespace nakazy::remote
