#pragma once

#include "serverlink/RegisterCalls.h"
#include "serverlink/Utf16.h"

#include <string>

namespace nakazy::test {

// The card the crash tests save as order `number`: every field names its order and index,
// field 3 long enough to span several records of the journal.
inline CardTexts crashCard(long number)
{
    CardTexts card;
    for (int index = 0; index < kFieldCount; ++index)
        card[index] =
            fromUtf8("наказ " + std::to_string(number) + " поле " + std::to_string(index));
    card[3] += std::u16string(600, u'ж');
    return card;
}

// Generation `generation` of the card the crash tests save over and over as order `number`:
// every field names its order, generation and index; field 3 as long as crashCard's.
inline CardTexts generationCard(long number, long generation)
{
    CardTexts card;
    for (int index = 0; index < kFieldCount; ++index)
        card[index] = fromUtf8("наказ " + std::to_string(number) + " покоління " +
                               std::to_string(generation) + " поле " + std::to_string(index));
    card[3] += std::u16string(600, u'ж');
    return card;
}

// The generation a stored card is of: 0 for no card at all, -1 for fields that are not all of
// one generation's card.
inline long generationOf(long number, const CardTexts& stored)
{
    if (stored == CardTexts{})
        return 0;
    const std::u16string mark = u" покоління ";
    const std::size_t at = stored[0].find(mark);
    if (at == std::u16string::npos)
        return -1;
    long generation = 0;
    for (std::size_t k = at + mark.size();
         k < stored[0].size() && stored[0][k] >= u'0' && stored[0][k] <= u'9'; ++k)
        generation = generation * 10 + (stored[0][k] - u'0');
    return generation > 0 && stored == generationCard(number, generation) ? generation : -1;
}

} // namespace nakazy::test
