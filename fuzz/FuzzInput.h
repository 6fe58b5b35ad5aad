#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// What the fuzz targets share: cutting one input into the parts a reader takes, and failing
// loudly enough for libFuzzer (and the seeded replay) to keep the input that did it.
namespace nakazy::fuzz {

// The input's bytes cut at every NUL: the arguments of a command line, a year and a number.
inline std::vector<std::string> parts(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> out(1);
    for (std::size_t k = 0; k < size; ++k) {
        if (data[k] == 0)
            out.emplace_back();
        else
            out.back() += static_cast<char>(data[k]);
    }
    return out;
}

// A difference from the model: said on standard error, then abort() so that the input is
// kept as a crash.
[[noreturn]] inline void fail(std::string_view what)
{
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void check(bool holds, std::string_view what)
{
    if (!holds)
        fail(what);
}

} // namespace nakazy::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
