/*
 * Gives a test process one throw-away register and one engine on it. start() makes the folder,
 * builds the register in it and sets gtmgbldir; engine() and eval() call start() themselves, and
 * clear() and put() go through eval(), so a test may begin with any of them. A non-empty folder
 * path makes later start() calls return at once.
 */
#include "TestRegister.h"

#include "register/Opening.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace nakazy::test {

namespace {
std::vector<std::string>& foldersToRemove()
{
    static std::vector<std::string> folders;
    return folders;
}

void removeFolders()
{
    for (const std::string& folder : foldersToRemove()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

std::string& folderSlot()
{
    static std::string folder;
    return folder;
}
} // namespace

std::string folderRemovedAtExit(const std::string& prefix)
{
    // mkdtemp writes the chosen letters over the X's in place, so afterwards `pattern` is the path
    // of the new folder.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    // One handler serves all the folders. This call also constructs the static list before
    // std::atexit registers the handler, so the list is destroyed after the handler has run.
    if (foldersToRemove().empty())
        std::atexit(removeFolders);
    foldersToRemove().push_back(pattern);
    return pattern;
}

void TestRegister::start()
{
    if (!folderSlot().empty())
        return;
    const std::string pattern = folderRemovedAtExit("nakazy-test");
    folderSlot() = pattern;
    if (const Status made = ensureRegister(pattern); !made)
        throw std::runtime_error(made.why());
    setenv("gtmgbldir", globalDirectoryIn(pattern).c_str(), 1);
}

const std::string& TestRegister::folder()
{
    return folderSlot();
}

std::shared_ptr<GtmEngine> TestRegister::engine()
{
    start();
    // Made once the register is there; a test that breaks the register first (gtmgbldir
    // pointed elsewhere) gets an engine on the broken one.
    static const auto engine = std::make_shared<GtmEngine>(openLocalRegister());
    return engine;
}

std::u16string TestRegister::eval(const std::u16string& code, const std::u16string& p0)
{
    start();
    RunOutcome outcome = engine()->run(code, p0);
    if (!outcome.error.empty())
        throw std::runtime_error("fixture code failed");
    return outcome.value;
}

void TestRegister::clear()
{
    eval(u"$$CLEAR^NKZTFIX()");
}

void TestRegister::put(const std::u16string& year, const std::u16string& number, int index,
                       const std::u16string& text)
{
    // The index becomes one digit, so it must be 0 to 9: year 2007, number 1, index 0 and "наказ"
    // give 2007*1*0*наказ.
    std::u16string parameter = year + u"*" + number + u"*" + char16_t(u'0' + index) + u"*" + text;
    eval(u"$$PUT^NKZTFIX(P0)", parameter);
}

} // namespace nakazy::test
