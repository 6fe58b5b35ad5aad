// A workstation that saves orders: remote_writer YEAR FIRST COUNT saves the cards of orders
// FIRST to FIRST+COUNT-1 on the register this machine is set up for (the server that
// NAKAZY_SERVER_CONF names, in the tests), as the window's save does, and prints
// "written NUMBER" for each save answered 1 and "not written NUMBER: REPORT" for the others.
#include "app/engine/OpenEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/Utf16.h"

#include <iostream>
#include <string>

namespace {

// The texts the tests expect of order `number`'s field `index`.
nakazy::CardTexts cardOf(long number)
{
    nakazy::CardTexts texts;
    for (int index = 0; index < nakazy::kFieldCount; ++index)
        texts[index] = u"Наказ " + nakazy::fromUtf8(std::to_string(number)) + u", поле " +
                       std::u16string(1, static_cast<char16_t>(u'0' + index));
    return texts;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: remote_writer YEAR FIRST COUNT\n";
        return 2;
    }
    const std::u16string year = nakazy::fromUtf8(argv[1]);
    const long first = std::stol(argv[2]);
    const long count = std::stol(argv[3]);
    nakazy::ServerLink link(nakazy::openRegisterEngine());
    for (long number = first; number < first + count; ++number) {
        const nakazy::SaveOutcome outcome = nakazy::writeOrderCard(
            link, year, nakazy::fromUtf8(std::to_string(number)), cardOf(number));
        if (outcome.verdict == nakazy::SaveVerdict::Written)
            std::cout << "written " << number << "\n";
        else
            std::cout << "not written " << number << ": " << nakazy::toUtf8(link.ErrorText())
                      << "\n";
    }
    return 0;
}
