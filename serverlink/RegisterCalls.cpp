/*
 * Turns register operations into M expressions, runs them over a ServerLink and reads the answers
 * back from it. The link carries the state: P0 is the parameter, ResultValue the answer and
 * ErrorText the report, so P0 has to be set before a run that uses it, and an answer read before
 * the next run replaces it. Listings repeat one expression until it answers nothing. A card is
 * saved as five field writes sent together, and the whole set is sent again while the refusal says
 * that the server is not the primary.
 */
#include "RegisterCalls.h"

#include "RegisterCallsDetail.h"
#include "Utf16.h"

#include <algorithm>
#include <unordered_set>

namespace nakazy {

using detail::holdsPieceDelimiter;
using detail::kPieceDelimiter;
using detail::numericAnswer;
using detail::yearLiteral;

namespace {

// The dot passes P0 by reference, so the routine called can change it as well as read it.
const std::u16string kYearCode = u"$$DATA^NAKAZY(.P0)";
// Piece 3 is the year when $ZD gives month/day/year: "03/15/2031" answers 2031. The four digits
// depend on date form 1, which gtm_zdate_form selects.
const std::u16string kCurrentYearCode = u"$P($ZD($H),\"/\",3)";
const std::u16string kOrderCode = u"$$PIPP^NAKAZY(.P0)";
const std::u16string kWriteCode = u"$$ZAPYS^NAKAZY(.P0)";
const std::u16string kRecordDelimiter = u"*";

std::u16string indexDigit(int index)
{
    // Right for 0 to 9 only; 10 would give the character after "9".
    return std::u16string(1, static_cast<char16_t>(u'0' + index));
}

// The reference is left open, as ^NAKAZY("2031",15 for year 2031 and number 15, so that a caller
// can close it or add a field index first. The number goes in as bare M code, therefore callers
// must have passed it through namesOneOrder.
std::u16string orderReference(std::u16string_view year, std::u16string_view number)
{
    std::u16string reference = u"^NAKAZY(";
    reference += yearLiteral(year);
    reference += u',';
    reference += number;
    return reference;
}

// The run of one field's write through ZAPYS: its P0 "year*number*index*text*text1".
LinkRun fieldWriteRun(std::u16string_view year, std::u16string_view number, int index,
                      std::u16string_view text, std::u16string_view text1)
{
    // The digit lives here: a temporary inside the braced list would be gone before the loop.
    const std::u16string digit = indexDigit(index);
    std::u16string parameter(year);
    for (std::u16string_view piece : {number, std::u16string_view(digit), text, text1}) {
        parameter += kPieceDelimiter;
        parameter += piece;
    }
    return {kWriteCode, std::move(parameter)};
}

} // namespace

std::vector<std::u16string> ListYears(ServerLink& link)
{
    std::vector<std::u16string> years;
    std::unordered_set<std::u16string> seen;
    link.setP0(u"");
    // Any text that is not empty would do: it only lets the loop make its first run.
    link.setResultValue(u"1");
    for (int runs = 0; !link.ResultValue().empty(); ++runs) {
        if (runs == detail::kMaxYearRuns) {
            link.reportError(
                u"Перелік років зупинено: сервер дав 100000 років і не закінчив перелік");
            break;
        }
        link.RunCode(kYearCode);
        std::u16string answer = link.ResultValue();
        if (!answer.empty()) {
            // Each answer is the cursor of the next run, so a year that comes back would lead
            // round the same years again. The years gathered so far are still returned.
            if (!seen.insert(answer).second) {
                link.reportError(u"Перелік років зупинено: рік \"" + answer +
                                 u"\" сервер дав удруге");
                break;
            }
            years.push_back(answer);
        }
        link.setP0(std::move(answer));
    }
    return years;
}

std::u16string CurrentYear(ServerLink& link)
{
    link.RunNow(kCurrentYearCode);
    return link.ResultValue();
}

void ListOrders(ServerLink& link, std::u16string_view year,
                const std::function<void(const ListedOrder&)>& each)
{
    std::u16string cursor(year);
    cursor += kRecordDelimiter;
    link.setP0(std::move(cursor));
    link.setResultValue(u"1");
    // P0 is set once, before the loop; the routine moves it on from one order to the next through
    // the reference. `each` must therefore not run anything on this link, which would change both
    // the cursor and the answer tested here.
    while (!link.ResultValueUtf8().empty()) {
        link.RunCode(kOrderCode);
        // The answer alone decides; a report beside a record is nobody's to read here. A run
        // that failed answers nothing and so ends the list too.
        const std::string_view record = link.ResultValueUtf8();
        if (record.empty())
            break;
        // The record is a view of the link's answer and holds only until the next run; a caller
        // that keeps it must copy it, as OrderList::append does.
        each(ListedOrder(record));
    }
}

OrderList ListOrders(ServerLink& link, std::u16string_view year)
{
    OrderList orders;
    ListOrders(link, year, [&orders](const ListedOrder& order) { orders.append(order.record()); });
    return orders;
}

long OrderExists(ServerLink& link, std::u16string_view year, std::u16string_view number)
{
    if (!namesOneOrder(number))
        return 0;
    link.RunCode(u"$D(" + orderReference(year, number) + u"))");
    // $D answers 0, 1, 10 or 11; anything else tells of no stored order.
    const double answer = numericAnswer(link.ResultValue()).value_or(0);
    // Converting a double outside the range of long is undefined, and an answer of thirty digits
    // would be outside it.
    return static_cast<long>(std::clamp(answer, -1e9, 1e9));
}

std::u16string ReadOrderField(ServerLink& link, std::u16string_view year,
                              std::u16string_view number, int index)
{
    if (!namesOneOrder(number))
        return {};
    // $G answers an empty text for a node that does not exist, so a missing field and an empty one
    // look the same to the caller.
    link.RunCode(u"$G(" + orderReference(year, number) + u',' + indexDigit(index) + u"))");
    return link.ResultValue();
}

std::u16string WriteOrderField(ServerLink& link, std::u16string_view year,
                               std::u16string_view number, int index, std::u16string_view text,
                               std::u16string_view text1)
{
    LinkRun run = fieldWriteRun(year, number, index, text, text1);
    link.setP0(std::move(run.p0));
    // Clears the answer of an earlier run, so that it cannot be taken for this write's.
    link.setResultValue(u"");
    link.RunCode(run.code);
    return link.ResultValue();
}

bool isUsableNumber(std::u16string_view number)
{
    return !number.empty() && std::all_of(number.begin(), number.end(),
                                          [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

bool namesOneOrder(std::u16string_view number)
{
    if (!isUsableNumber(number))
        return false;
    // Leading zeros do not count, since M reads 007 as 7, and "000" passes as zero. The limit is
    // there because M keeps only so many digits of a number: two longer ones could name the same
    // order.
    const std::size_t first = number.find_first_not_of(u'0');
    return first == std::u16string_view::npos || number.size() - first <= kMostNumberDigits;
}

// A quote inside an M string is written twice: 20"31 becomes "20""31". Undoubled, it would end the
// literal early and the rest would be run as code.
std::u16string detail::yearLiteral(std::u16string_view year)
{
    std::u16string literal = u"\"";
    for (char16_t c : year) {
        literal += c;
        if (c == u'"')
            literal += u'"';
    }
    literal += u'"';
    return literal;
}

// The whole text must be a number: a sign at most, digits and at most one point. "-12.5" gives
// -12.5 and ".5" gives 0.5, while "", "-", "." and "1E3" give nothing.
std::optional<double> detail::numericAnswer(std::u16string_view answer)
{
    std::size_t i = 0;
    const bool negative = i < answer.size() && answer[i] == u'-';
    if (i < answer.size() && (answer[i] == u'-' || answer[i] == u'+'))
        ++i;
    double value = 0;
    double scale = 1;
    bool digits = false;
    bool point = false;
    for (; i < answer.size(); ++i) {
        const char16_t c = answer[i];
        if (c >= u'0' && c <= u'9') {
            digits = true;
            if (point)
                value += (scale /= 10) * (c - u'0');
            else
                value = value * 10 + (c - u'0');
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits)
        return std::nullopt;
    return negative ? -value : value;
}

namespace {

// Whether a save's writes go on after a write that answered so: a 0, or no number (a run that
// failed answers none), ends them.
bool writeGoesOn(const Utf8RunOutcome& outcome)
{
    const std::optional<double> answer = numericAnswer(fromUtf8(outcome.value));
    return answer && *answer != 0;
}

// The five writes in one flight (ServerLink::runInOrder): the server takes them in turn as it
// would one by one, and those after a refused one it refuses too (NOSAVE), writing nothing;
// the save reads the answers as far as the first that ends it, and the link holds that one's.
SaveOutcome writeFields(ServerLink& link, std::u16string_view year, std::u16string_view number,
                        const CardTexts& texts)
{
    std::array<LinkRun, kFieldCount> runs;
    // texts[1] goes along with each of the five writes as text1, besides being the text of field
    // 1.
    for (int index = 0; index < kFieldCount; ++index)
        runs[index] = fieldWriteRun(year, number, index, texts[index], texts[1]);
    const std::size_t taken = link.runInOrder(runs, writeGoesOn);
    SaveOutcome outcome;
    if (taken == 0)
        return outcome;
    // `taken` includes the write that ended the save: with 3 taken, the last index is 2. The
    // verdict rests on that write's answer alone.
    outcome.lastIndex = static_cast<int>(taken) - 1;
    outcome.lastAnswer = link.ResultValue();
    const std::optional<double> answer = numericAnswer(outcome.lastAnswer);
    if (!answer || *answer == 0)
        outcome.verdict = SaveVerdict::Refused;
    else
        outcome.verdict = *answer == 1 ? SaveVerdict::Written : SaveVerdict::Unconfirmed;
    return outcome;
}

} // namespace

// Recognises the refusal by the opening words of the report, so these must stay the same as the
// server's wording. NOSAVE counts only from the second field on; for the first field it is an
// ordinary refusal.
bool refusedOffThePrimary(const SaveOutcome& outcome, const ServerLink& link)
{
    if (outcome.verdict != SaveVerdict::Refused || link.linkFailed())
        return false;
    const std::u16string& report = link.ErrorText();
    return report.starts_with(u"Запис відхилено (STANDBY)") ||
           report.starts_with(u"Запис відхилено (STOPPING)") ||
           (outcome.lastIndex > 0 && report.starts_with(u"Запис відхилено (NOSAVE)"));
}

SaveOutcome writeOrderCard(ServerLink& link, std::u16string_view year, std::u16string_view number,
                           const CardTexts& texts)
{
    SaveOutcome outcome = writeFields(link, year, number, texts);
    // The deadline is set once, after the first attempt, so repeated refusals share one waiting
    // time. Each repeat sends all five fields again, also those answered before the refusal. When
    // the wait fails, the last refusal is returned.
    const auto until = std::chrono::steady_clock::now() + kPrimaryWait;
    while (refusedOffThePrimary(outcome, link) && link.awaitPrimary(until))
        outcome = writeFields(link, year, number, texts);
    return outcome;
}

// For callers to ask before a save, since writeOrderCard does not test it. A delimiter inside a
// piece shifts those behind it: with the text "a*b", the server would find "b" where text1
// belongs.
bool cardHoldsPieceDelimiter(std::u16string_view year, std::u16string_view number,
                             const CardTexts& texts)
{
    return holdsPieceDelimiter(year) || holdsPieceDelimiter(number) ||
           std::any_of(texts.begin(), texts.end(),
                       [](const std::u16string& text) { return holdsPieceDelimiter(text); });
}

bool detail::holdsPieceDelimiter(std::u16string_view text)
{
    return text.find(kPieceDelimiter) != std::u16string_view::npos;
}

} // namespace nakazy
