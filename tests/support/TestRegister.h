#pragma once

#include "inprocess/GtmEngine.h"
#include "serverlink/ServerLink.h"

#include <memory>
#include <string>

namespace nakazy::test {

// A new folder under the system's temporary folder, named PREFIX-XXXXXX, removed with all it
// holds when the process exits.
std::string folderRemovedAtExit(const std::string& prefix);

// A fresh register in a temporary folder for this test process, and the process's one GT.M
// engine on it. start() makes the register and points gtmgbldir at it (so child processes
// find it too); engine() starts GT.M on first use. The folder is removed at process exit.
class TestRegister
{
public:
    static void start();
    static const std::string& folder();

    // The engine on the test register; links under test are made on it.
    static std::shared_ptr<GtmEngine> engine();

    // Empties ^NAKAZY and its audit trail through the engine (not through any link's members).
    static void clear();
    // Stores a field as it stands, bypassing ZAPYS's checks.
    static void put(const std::u16string& year, const std::u16string& number, int index,
                    const std::u16string& text);
    // Evaluates an M expression on the engine and gives its value (fails the test on error).
    static std::u16string eval(const std::u16string& code, const std::u16string& p0 = {});
};

} // namespace nakazy::test
