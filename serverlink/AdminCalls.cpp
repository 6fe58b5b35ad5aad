/*
 * Carries out the administrator's work on the register by sending M expressions over a ServerLink,
 * one run at a time. Arguments travel in P0 and answers come back through ResultValue, P0 and
 * ErrorText, which the next run replaces, so each answer is taken before another run starts. The
 * two readers step through the register with a cursor and give up the whole result at the first
 * failed run; the two writers send one run and hand back its answer as it is.
 */
#include "AdminCalls.h"

#include "RegisterCallsDetail.h"

namespace nakazy {

using detail::kPieceDelimiter;
using detail::yearLiteral;

namespace {

// Runs `code` with P0 = `p0`; false when the run failed (its report stays in ErrorText).
bool run(ServerLink& link, std::u16string_view code, std::u16string p0)
{
    link.setP0(std::move(p0));
    // Emptied first, so that an earlier run's answer is not taken for this one's.
    link.setResultValue(u"");
    link.RunCode(code);
    return link.ErrorText().empty();
}

// An empty piece still gets its delimiter: "2004", "17" and "" give "2004*17*".
std::u16string joined(std::initializer_list<std::u16string_view> pieces)
{
    std::u16string out;
    bool first = true;
    for (std::u16string_view piece : pieces) {
        if (!first)
            out += kPieceDelimiter;
        out += piece;
        first = false;
    }
    return out;
}

// The first `count` pieces of `text` cut at the delimiter, the last one taking the rest.
std::vector<std::u16string> leadingPieces(std::u16string_view text, std::size_t count)
{
    std::vector<std::u16string> pieces;
    // Stops one piece early, so that the last piece keeps its delimiters: "a*b*c" with a count of
    // 2 gives "a" and "b*c".
    while (pieces.size() + 1 < count) {
        const std::size_t at = text.find(kPieceDelimiter);
        if (at == std::u16string_view::npos)
            break;
        pieces.emplace_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    pieces.emplace_back(text);
    // Pads a short answer with empty pieces, so that a caller may index up to count - 1 unchecked.
    pieces.resize(count);
    return pieces;
}

} // namespace

std::optional<std::vector<StoredOrder>> ReadWholeYear(ServerLink& link, std::u16string_view year)
{
    // The number travels in P0, never in the code: a node written by other means may have
    // any subscript there.
    const std::u16string node = u"^NAKAZY(" + yearLiteral(year) + u",P0";
    // The node is left without its closing bracket, so that it serves both forms:
    // $O(^NAKAZY("2004",P0)) here and $G(^NAKAZY("2004",P0,3)) for field 3.
    const std::u16string next = u"$O(" + node + u"))";
    std::vector<StoredOrder> orders;
    std::u16string number;
    for (;;) {
        // An empty P0 makes $O give the first number, and each number found then asks for the one
        // after it; "" comes back past the last.
        if (!run(link, next, number))
            return std::nullopt;
        number = link.ResultValue();
        if (number.empty())
            return orders;
        StoredOrder order{std::u16string(year), number, {}};
        for (int index = 0; index < kFieldCount; ++index) {
            const std::u16string field =
                u"$G(" + node + u"," + std::u16string(1, char16_t(u'0' + index)) + u"))";
            if (!run(link, field, number))
                return std::nullopt;
            order.texts[index] = link.ResultValue();
        }
        orders.push_back(std::move(order));
    }
}

std::u16string WriteWholeOrder(ServerLink& link, const StoredOrder& order)
{
    std::u16string parameter = order.year + kPieceDelimiter + order.number;
    for (const std::u16string& text : order.texts)
        parameter += kPieceDelimiter + text;
    // The result of run is not tested: a refusal puts its rule in ErrorText and still answers "0",
    // which the caller must get.
    run(link, u"$$CARD^NAKAZY(.P0)", std::move(parameter));
    return link.ResultValue();
}

std::u16string DeleteOrder(ServerLink& link, std::u16string_view year, std::u16string_view number)
{
    run(link, u"$$DELETE^NAKAZY(.P0)", joined({year, number}));
    return link.ResultValue();
}

std::optional<std::vector<Change>> ReadHistory(ServerLink& link, std::u16string_view year,
                                               std::u16string_view number)
{
    std::vector<Change> changes;
    // The third piece starts empty, which asks for the first change.
    std::u16string cursor = joined({year, number, u""});
    for (;;) {
        if (!run(link, u"$$HISTORY^NAKAZY(.P0)", cursor))
            return std::nullopt;
        const std::u16string answer = link.ResultValue();
        if (answer.empty())
            return changes;
        // HISTORY takes P0 by reference and leaves the next cursor in it. It is kept here because
        // the HISTTEXT runs below put their own parameter in P0.
        cursor = link.P0();
        // "entry*time*action*field*who": who is the rest, it may hold the delimiter
        const std::vector<std::u16string> pieces = leadingPieces(answer, 5);
        Change change;
        change.entry = pieces[0];
        // Builds the number digit by digit, "170" going through 1 and 17 to 170; an empty piece
        // leaves 0.
        for (char16_t digit : pieces[1])
            if (digit >= u'0' && digit <= u'9')
                change.microseconds = change.microseconds * 10 + (digit - u'0');
        change.action = pieces[2];
        change.field = pieces[3];
        change.who = pieces[4];
        for (auto [part, text] : {std::pair{u"old", &change.oldText}, {u"new", &change.newText}}) {
            // Each text is the whole answer of its own run, so a delimiter inside it needs no
            // cutting.
            if (!run(link, u"$$HISTTEXT^NAKAZY(P0)", joined({year, number, change.entry, part})))
                return std::nullopt;
            *text = link.ResultValue();
        }
        changes.push_back(std::move(change));
    }
}

} // namespace nakazy
