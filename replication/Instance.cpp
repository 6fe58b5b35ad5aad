#include "Instance.h"

#include "Mupip.h"
#include "log/Log.h"
#include "register/Layout.h"
#include "register/Making.h"
#include "register/PairRecord.h"

#include <filesystem>

namespace nakazy {

namespace fs = std::filesystem;
using namespace detail;
using namespace replication;

namespace {

// The instance name the instance file holds; "" when it tells none.
std::string instanceNameIn(const std::string& folder, const std::string& instanceFile)
{
    const GtmToolRun show =
        runOn(folder, {mupip(), "replicate", "-editinstance", "-show", instanceFile});
    const std::string named = "HDR Instance Name";
    const auto at = show.output.find(named);
    if (at == std::string::npos)
        return {};
    const auto end = show.output.find('\n', at);
    std::string name = show.output.substr(at + named.size(), end - at - named.size());
    name.erase(0, name.find_first_not_of(' '));
    return name;
}

Status withMode(const fs::path& path, const std::string& folder)
{
    return setMode(path, modesOf(folder).file, groupOfShared(folder));
}

// The instance file made, named in the global directory first (unless it is already) so that
// every process on the register finds it without gtm_repl_instance.
Status createInstance(const std::string& folder, const std::string& instance,
                      const std::string& instanceFile)
{
    const GtmToolRun named = runOn(folder, {gtmTool("mumps"), "-run", "GDE"}, {},
                                   "change -instance -file_name=" + instanceFile + "\nexit\n");
    // A register whose instance file a restore put aside has it named already (OBJNOTCHG).
    if (!named.succeeded() && !toolSaid(named, "OBJNOTCHG")) {
        logToolRun("Реплікація: файл екземпляра в каталозі глобалів", named);
        return Status::failed("Не вдалося назвати файл екземпляра реплікації; " + seeTheLog() +
                              ".");
    }
    // GDE writes the global directory anew with the umask's mode.
    if (Status moded = withMode(globalDirectoryOf(folder), folder); !moded)
        return moded;
    const GtmToolRun created =
        runOn(folder, {mupip(), "replicate", "-instance_create", "-name=" + instance});
    logToolRun("Реплікація: створення екземпляра " + instance, created);
    if (!created.succeeded())
        return Status::failed("Не вдалося створити екземпляр реплікації " + instance + "; " +
                              seeTheLog() + ".");
    return withMode(instanceFile, folder);
}

// What a register holds before its replication does not count in GT.M's sequence numbers, so
// an empty peer would seem in step and never have it (a new register's database has had one
// transaction, its making): the log says how a standby is made instead.
void warnOfOrdersBefore(const std::string& folder)
{
    if (!fs::exists(fs::path(folder) / kPrimaryInstanceFileName) &&
        headerNumber(folder, "sgmnt_data.trans_hist.curr_tn") > 1)
        logEntry("Реплікація: у реєстрі " + folder +
                 " уже є записи; резервний реєстр пари робіть із резервної копії основного "
                 "(nakazy-cli backup на основному, nakazy-cli restore на резервному), бо "
                 "порожній резервний їх не отримає");
}

} // namespace

std::string instanceFileIn(const std::string& folder)
{
    return (fs::path(folder) / kInstanceFileName).string();
}

Status makeReplicated(const std::string& folder, const std::string& instance)
{
    const std::string instanceFile = instanceFileIn(folder);
    if (fs::exists(instanceFile)) {
        if (const std::string name = instanceNameIn(folder, instanceFile); name != instance)
            return Status::failed("Реєстр у " + folder + " уже має екземпляр реплікації «" + name +
                                  "», а не «" + instance + "»: назву екземпляра не змінюють.");
    } else if (Status created = createInstance(folder, instance, instanceFile); !created) {
        return created;
    }
    if (isReplicated(folder))
        return Status::done();
    warnOfOrdersBefore(folder);
    const GtmToolRun on = runOn(folder, {mupip(), "set", "-replication=on", "-region", "DEFAULT"});
    logToolRun("Реплікація: увімкнення в реєстрі " + folder, on);
    if (!on.succeeded())
        return Status::failed("Не вдалося ввімкнути реплікацію реєстру; " + seeTheLog() + ".");
    return Status::done();
}

} // namespace nakazy
