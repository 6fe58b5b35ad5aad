#include "LinkFailure.h"

#include <array>
#include <utility>

namespace nakazy {

namespace {

struct Sentence
{
    LinkFailure failure;
    std::u16string_view text;
};

// Every kind once; the first row also stands for a kind that has none.
constexpr std::array kSentences = {
    Sentence{LinkFailure::other, u"Немає зв'язку з реєстром. Зверніться до адміністратора."},
    Sentence{LinkFailure::unreachable,
             u"Реєстр недоступний: його файлів не знайдено або їх не вдалося відкрити. "
             u"Зверніться до адміністратора."},
    Sentence{LinkFailure::readOnly,
             u"Реєстр лише для читання: до теки реєстру немає права запису. Зверніться до "
             u"адміністратора."},
    Sentence{LinkFailure::needsRecovery,
             u"Реєстр потребує відновлення після збою. Відновити його може адміністратор; до "
             u"того з реєстром не працюйте."},
    Sentence{LinkFailure::damaged,
             u"Файли реєстру пошкоджено. Зверніться до адміністратора: реєстр треба відновити "
             u"з резервної копії."},
    Sentence{LinkFailure::journal,
             u"Журнал реєстру не вдається відкрити чи записати. Зверніться до адміністратора."},
    Sentence{LinkFailure::installation,
             u"Не знайдено GT.M або того, що йому потрібно: програму встановлено не повністю. "
             u"Зверніться до адміністратора."},
    Sentence{LinkFailure::serverUnreachable,
             u"Немає з'єднання із сервером реєстру: він не працює або зв'язок обірвався. "
             u"Спробуйте ще раз; якщо не вийде, зверніться до адміністратора."},
    Sentence{LinkFailure::serverTimedOut,
             u"Сервер реєстру не відповів вчасно. Спробуйте ще раз; якщо він і далі не "
             u"відповідає, зверніться до адміністратора."},
    Sentence{LinkFailure::certificate,
             u"Сервер реєстру і це робоче місце не змогли перевірити одне одного: сертифікат "
             u"чи ключ не прийнято. Зверніться до адміністратора."},
};

} // namespace

std::u16string_view linkFailureSentence(LinkFailure failure)
{
    for (const Sentence& sentence : kSentences)
        if (sentence.failure == failure)
            return sentence.text;
    return kSentences.front().text;
}

} // namespace nakazy
