// The fuzz targets without libFuzzer: runs LLVMFuzzerTestOneInput on inputs generated from a
// seed, and on any files named on the command line (a crash libFuzzer kept, to see it again).
//   fuzz_TARGET [--seed=N] [--runs=N] [FILE...]
// The inputs are short mixes of the characters the readers treat specially, so that a few
// thousand of them reach every rule; each run is the same for the same seed.
#include "FuzzInput.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <random>

namespace {

// Pieces an input is built of: the delimiters, quotes and escapes of the readers, digits,
// Cyrillic, M syntax, and bytes that are not UTF-8.
constexpr std::string_view kPieces[] = {"*",
                                        "**",
                                        "\"",
                                        "\"\"",
                                        ",",
                                        "\r\n",
                                        "\n",
                                        "\r",
                                        "\\",
                                        "\\n",
                                        "\\t",
                                        "\\r",
                                        "\\\\",
                                        "\\x",
                                        "\t",
                                        " ",
                                        "0",
                                        "7",
                                        "007",
                                        "2024",
                                        "1234567890123456789",
                                        "рік",
                                        "наказ",
                                        "ї",
                                        "$ZSYSTEM",
                                        "_",
                                        "^NAKAZY(",
                                        ")",
                                        "\xEF\xBB\xBF",
                                        "\xFF",
                                        "\xC0\xAF",
                                        "\xED\xA0\x80",
                                        "\xE2\x82",
                                        "--yes",
                                        "--all",
                                        "write",
                                        "show",
                                        "export",
                                        std::string_view("\0", 1),
                                        "x"};

std::string generated(std::mt19937_64& random)
{
    std::string input;
    const std::size_t pieces = std::uniform_int_distribution<std::size_t>(0, 24)(random);
    for (std::size_t k = 0; k < pieces; ++k) {
        if (random() % 8 == 0)
            input += static_cast<char>(random() % 256);
        else
            input += kPieces[random() % std::size(kPieces)];
    }
    if (random() % 64 == 0) // now and then a long one
        input += std::string(std::uniform_int_distribution<std::size_t>(1, 5000)(random),
                             kPieces[random() % std::size(kPieces)].front());
    return input;
}

void runOne(const std::string& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t seed = 1;
    long runs = 10000;
    std::vector<std::string> files;
    for (int k = 1; k < argc; ++k) {
        const std::string_view argument = argv[k];
        if (argument.starts_with("--seed="))
            seed = std::stoull(std::string(argument.substr(7)));
        else if (argument.starts_with("--runs="))
            runs = std::stol(std::string(argument.substr(7)));
        else
            files.emplace_back(argument);
    }
    for (const std::string& name : files) {
        std::ifstream file(name, std::ios::binary);
        if (!file) {
            std::cerr << "cannot read " << name << '\n';
            return 2;
        }
        runOne(
            std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
    }
    std::mt19937_64 random(seed);
    for (long k = 0; k < runs; ++k)
        runOne(generated(random));
    std::cout << runs << " generated inputs (seed " << seed << ") and " << files.size()
              << " files: every check held\n";
    return 0;
}
