#pragma once

#include "ServerLink.h"

#include <string>

namespace nakazy::test {

// A fresh register in a temporary folder for this test process, made before GT.M starts.
// Call start() before the first use of the link; the folder is removed at process exit.
class TestRegister
{
public:
    static void start();
    static const std::string& folder();

    // Empties ^NAKAZY through the shared link's engine (not through `link`'s members).
    static void clear();
    // Stores a field as it stands, bypassing ZAPYS's checks.
    static void put(const std::u16string& year, const std::u16string& number, int index,
                    const std::u16string& text);
    // Evaluates an M expression on the engine and gives its value (fails the test on error).
    static std::u16string eval(const std::u16string& code, const std::u16string& p0 = {});
};

} // namespace nakazy::test
