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

} // namespace nakazy::test
