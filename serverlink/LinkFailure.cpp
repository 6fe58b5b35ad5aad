/*
 * Keeps the clerk's wording for each kind of link failure in one constant table and answers the
 * lookups from it. The list of kinds is computed from the same table, so a row added there reaches
 * the sentences and the list together.
 */
#include "LinkFailure.h"

#include <array>
#include <utility>

namespace nakazy {

namespace {

// The views refer to string literals, which last as long as the program, so callers may keep what
// the lookups return.
struct Sentence
{
    LinkFailure failure;
    std::u16string_view shortText;
    std::u16string_view text;
};

// Every kind once; the first row also stands for a kind that has none.
constexpr std::array kSentences = {
    Sentence{LinkFailure::other, u"Немає зв'язку з реєстром",
             u"Немає зв'язку з реєстром. Зверніться до адміністратора."},
    Sentence{LinkFailure::unreachable, u"Реєстр недоступний",
             u"Реєстр недоступний: його файлів не знайдено або їх не вдалося відкрити. "
             u"Зверніться до адміністратора."},
    Sentence{LinkFailure::readOnly, u"Реєстр лише для читання",
             u"Реєстр лише для читання: до теки реєстру немає права запису. Зверніться до "
             u"адміністратора."},
    Sentence{LinkFailure::needsRecovery, u"Реєстр треба відновити",
             u"Реєстр потребує відновлення після збою. Відновити його може адміністратор; до "
             u"того з реєстром не працюйте."},
    Sentence{LinkFailure::damaged, u"Реєстр пошкоджено",
             u"Файли реєстру пошкоджено. Зверніться до адміністратора: реєстр треба відновити "
             u"з резервної копії."},
    Sentence{LinkFailure::journal, u"Збій журналу реєстру",
             u"Журнал реєстру не вдається відкрити чи записати. Зверніться до адміністратора."},
    Sentence{LinkFailure::installation, u"Встановлення неповне",
             u"Не знайдено GT.M або того, що йому потрібно: програму встановлено не повністю. "
             u"Зверніться до адміністратора."},
    Sentence{LinkFailure::serverUnreachable, u"Немає зв'язку з сервером",
             u"Немає з'єднання із сервером реєстру: він не працює або зв'язок обірвався. "
             u"Спробуйте ще раз; якщо не вийде, зверніться до адміністратора."},
    Sentence{LinkFailure::serverTimedOut, u"Сервер не відповідає",
             u"Сервер реєстру не відповів вчасно. Спробуйте ще раз; якщо він і далі не "
             u"відповідає, зверніться до адміністратора."},
    Sentence{LinkFailure::certificate, u"Сертифікат не прийнято",
             u"Сервер реєстру і це робоче місце не змогли перевірити одне одного: сертифікат "
             u"чи ключ не прийнято. Зверніться до адміністратора."},
};

// Filled at compile time in the order of the rows, so the first kind is `other` and the size
// follows the table. A kind that gets no row is absent here too, and a row entered twice would be
// listed twice.
constexpr std::array<LinkFailure, kSentences.size()> kKinds = [] {
    std::array<LinkFailure, kSentences.size()> kinds{};
    for (std::size_t row = 0; row < kSentences.size(); ++row)
        kinds[row] = kSentences[row].failure;
    return kinds;
}();

// A linear search is enough for a table this small, and the order of the rows matters only for the
// first.
const Sentence& sentenceOf(LinkFailure failure)
{
    for (const Sentence& sentence : kSentences)
        if (sentence.failure == failure)
            return sentence;
    // A kind without a row gets the general sentence about a lost link, so a caller always has
    // some text to show.
    return kSentences.front();
}

} // namespace

// Takes its text from the same row as the short form, so the window's line and its tooltip speak
// of the same failure.
std::u16string_view linkFailureSentence(LinkFailure failure)
{
    return sentenceOf(failure).text;
}

std::u16string_view linkFailureShortSentence(LinkFailure failure)
{
    return sentenceOf(failure).shortText;
}

std::span<const LinkFailure> linkFailureKinds()
{
    // The span looks into a constant of static storage, so it stays valid after the call and
    // nothing is copied.
    return kKinds;
}

} // namespace nakazy
