// The crash tests' writer and reader, through the register calls in this process as the
// window's save and card do. Its start notice (a recovery) goes to standard error.
//   crash_writer write YEAR FIRST: saves the cards of orders FIRST, FIRST+1, ... of YEAR one
//     after the other and prints each order's number once its save was answered 1. It runs
//     until it is killed; a save not answered 1 ends it with status 1, the report on stderr.
//   crash_writer check YEAR FILE: reads back every order whose number is a line of FILE and
//     prints the numbers whose card is not the one saved; status 0 when there are none.
//   crash_writer resave YEAR NUMBER: saves order NUMBER of YEAR over and over, each save the
//     next generation of its card (generationCard) after the one stored, field by field as the
//     window's save writes them, and prints GENERATION*10+FIELD once each write was answered
//     1, pausing 2 ms after each of fields 0 to 3. It runs until it is killed; a write not
//     answered 1 ends it with status 1, the report on stderr.
//   crash_writer whole YEAR NUMBER: prints the generation of order NUMBER's card (0 for none);
//     status 1, the fields on stderr, when they are not all of one generation's card.
#include "CrashCards.h"
#include "app/engine/OpenEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/Utf16.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

int writeCards(nakazy::ServerLink& link, const std::u16string& year, long first)
{
    for (long number = first;; ++number) {
        const nakazy::SaveOutcome outcome = nakazy::writeOrderCard(
            link, year, nakazy::fromUtf8(std::to_string(number)), nakazy::test::crashCard(number));
        if (outcome.verdict != nakazy::SaveVerdict::Written) {
            std::fprintf(stderr, "order %ld not written (field %d): %s\n", number,
                         outcome.lastIndex, nakazy::toUtf8(link.ErrorText()).c_str());
            return 1;
        }
        // Unbuffered: a number on the pipe is a save that was acknowledged.
        const std::string line = std::to_string(number) + "\n";
        if (write(STDOUT_FILENO, line.data(), line.size()) < 0)
            return 1;
    }
}

int checkCards(nakazy::ServerLink& link, const std::u16string& year, const char* file)
{
    std::ifstream numbers(file);
    long checked = 0, wrong = 0;
    for (long number; numbers >> number; ++checked) {
        const std::u16string key = nakazy::fromUtf8(std::to_string(number));
        const nakazy::CardTexts expected = nakazy::test::crashCard(number);
        for (int index = 0; index < nakazy::kFieldCount; ++index)
            if (nakazy::ReadOrderField(link, year, key, index) != expected[index]) {
                std::printf("%ld\n", number);
                ++wrong;
                break;
            }
    }
    std::fprintf(stderr, "checked %ld, wrong %ld\n", checked, wrong);
    return wrong == 0 && numbers.eof() ? 0 : 1;
}

nakazy::CardTexts storedCard(nakazy::ServerLink& link, const std::u16string& year,
                             const std::u16string& key)
{
    nakazy::CardTexts card;
    for (int index = 0; index < nakazy::kFieldCount; ++index)
        card[index] = nakazy::ReadOrderField(link, year, key, index);
    return card;
}

int resaveCard(nakazy::ServerLink& link, const std::u16string& year, long number)
{
    const std::u16string key = nakazy::fromUtf8(std::to_string(number));
    const long stored = nakazy::test::generationOf(number, storedCard(link, year, key));
    if (stored < 0) {
        std::fprintf(stderr, "order %ld is not one card\n", number);
        return 1;
    }
    for (long generation = stored + 1;; ++generation) {
        const nakazy::CardTexts card = nakazy::test::generationCard(number, generation);
        for (int index = 0; index < nakazy::kFieldCount; ++index) {
            if (nakazy::WriteOrderField(link, year, key, index, card[index], card[1]) != u"1") {
                std::fprintf(stderr, "generation %ld field %d not written: %s\n", generation, index,
                             nakazy::toUtf8(link.ErrorText()).c_str());
                return 1;
            }
            const std::string line = std::to_string(generation * 10 + index) + "\n";
            if (write(STDOUT_FILENO, line.data(), line.size()) < 0)
                return 1;
            if (index < nakazy::kFieldCount - 1)
                usleep(2000);
        }
    }
}

int wholeCard(nakazy::ServerLink& link, const std::u16string& year, long number)
{
    const nakazy::CardTexts card = storedCard(link, year, nakazy::fromUtf8(std::to_string(number)));
    const long generation = nakazy::test::generationOf(number, card);
    if (generation < 0) {
        for (const std::u16string& field : card)
            std::fprintf(stderr, "%s\n", nakazy::toUtf8(field.substr(0, 40)).c_str());
        return 1;
    }
    std::printf("%ld\n", generation);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "write" && mode != "check" && mode != "resave" && mode != "whole") {
        std::fputs("usage: crash_writer write YEAR FIRST | check YEAR FILE | resave YEAR NUMBER | "
                   "whole YEAR NUMBER\n",
                   stderr);
        return 2;
    }
    const std::u16string year = nakazy::fromUtf8(argv[2]);
    nakazy::ServerLink link(nakazy::openRegisterEngine());
    if (const std::u16string notice = link.startNotice(); !notice.empty())
        std::fprintf(stderr, "%s\n", nakazy::toUtf8(notice).c_str());
    if (mode == "write")
        return writeCards(link, year, std::stol(argv[3]));
    if (mode == "check")
        return checkCards(link, year, argv[3]);
    if (mode == "resave")
        return resaveCard(link, year, std::stol(argv[3]));
    return wholeCard(link, year, std::stol(argv[3]));
}
