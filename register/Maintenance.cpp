#include "Maintenance.h"

#include "Layout.h"
#include "Making.h"
#include "Opening.h"
#include "Recovery.h"
#include "gtm/Environment.h"
#include "gtm/Tools.h"
#include "log/Log.h"
#include "register/PairRecord.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

namespace nakazy {

namespace fs = std::filesystem;
using namespace detail;

namespace {

using Ending = MaintenanceOutcome::Status;

MaintenanceOutcome outcome(Ending status, std::string text, std::vector<std::string> notices = {})
{
    return {status, std::move(text), std::move(notices)};
}

// The register opened as a program's start opens it (recovered when a crash left it open),
// its folder's lock given back at once: the maintenance runs beside the programs using it.
struct Opened
{
    std::string globalDirectory;
    fs::path folder;
    std::optional<MaintenanceOutcome> stop; // set when the work cannot go on
    std::vector<std::string> notices;
};

Opened openForMaintenance()
{
    Opened opened;
    LocalRegister reg = openLocalRegister(RegisterMaking::never);
    opened.notices = reg.notices;
    if (!reg.report.empty()) {
        opened.stop = outcome(Ending::Failed, reg.report, reg.notices);
        return opened;
    }
    opened.globalDirectory = reg.globalDirectory;
    opened.folder = reg.folder;
    return opened;
}

std::string errnoText()
{
    return std::strerror(errno);
}

// A name for the folder that keeps the files a restore replaced: the local time, made unique.
fs::path asideFolder(const fs::path& folder)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    fs::path aside = folder / (std::string("replaced-") + stamp);
    for (int n = 1; fs::exists(aside); ++n)
        aside = folder / (std::string("replaced-") + stamp + "-" + std::to_string(n));
    return aside;
}

// Moves the register's database and journals (and its instance file, `withInstance`) into a
// new folder `aside`; "" or a report.
std::string moveAside(const fs::path& folder, const fs::path& aside, bool withInstance)
{
    std::vector<fs::path> files;
    for (const char* name : {kDatabaseName, kJournalName, kInstanceFileName})
        if (fs::exists(folder / name) && (withInstance || name != kInstanceFileName))
            files.push_back(folder / name);
    for (const fs::path& generation : journalGenerations(folder))
        files.push_back(generation);
    if (files.empty())
        return {};
    if (std::string report = makeFolders(aside, modesOf(folder), groupOfShared(folder));
        !report.empty())
        return report;
    for (const fs::path& file : files) {
        std::error_code error;
        fs::rename(file, aside / file.filename(), error);
        if (error)
            return "Не вдалося відкласти " + file.string() + ": " + error.message();
    }
    return {};
}

} // namespace

MaintenanceOutcome backupRegister(const std::string& folderName)
{
    Opened reg = openForMaintenance();
    if (reg.stop)
        return *reg.stop;
    std::error_code error;
    const fs::path folder = fs::absolute(folderName, error).lexically_normal();
    if (error)
        return outcome(Ending::Refused,
                       "Не вдалося визначити теку " + folderName + ": " + error.message(),
                       reg.notices);
    const fs::path copy = folder / kDatabaseName;
    if (fs::exists(copy))
        return outcome(Ending::Refused,
                       "У теці " + folder.string() +
                           " уже є копія реєстру (nakazy.dat); її не замінено: виберіть нову "
                           "теку.",
                       reg.notices);
    if (std::string report = makeFolders(folder, kOwnerModes, std::nullopt); !report.empty())
        return outcome(Ending::Refused, report, reg.notices);

    // Every generation there is now ends before the backup begins, so the backup covers it;
    // the one the backup itself closes goes with the next backup.
    const std::vector<fs::path> covered =
        reg.folder.empty() ? std::vector<fs::path>{} : journalGenerations(reg.folder);
    // A replicated register's copy carries its instance file too, so that a standby can be
    // made from it (restoreRegister).
    const fs::path instanceCopy = folder / kPrimaryInstanceFileName;
    const bool replicated = !reg.folder.empty() && fs::exists(reg.folder / kInstanceFileName) &&
                            isReplicated(reg.folder.string());
    std::vector<std::string> argv{gtmTool("mupip"), "backup", "-online", "-bkupdbjnl=disable",
                                  "-newjnlfiles=noprevlink"};
    if (replicated)
        argv.push_back("-replinstance=" + instanceCopy.string());
    argv.insert(argv.end(), {"DEFAULT", folder.string() + "/"});
    // GT.M's backup finds the instance file by the variable alone, not the global directory.
    std::vector<std::string> environment;
    if (replicated)
        environment.push_back("gtm_repl_instance=" + (reg.folder / kInstanceFileName).string());
    const GtmToolRun backup =
        runGtmToolFor(argv, "", reg.globalDirectory, {folder.string(), -1, environment});
    if (!backup.succeeded() || !toolSaid(backup, "BACKUPSUCCESS")) {
        logToolRun("Резервна копія реєстру в " + folder.string() + " (mupip backup -online)",
                   backup);
        fs::remove(copy, error);
        fs::remove(instanceCopy, error);
        return outcome(Ending::Refused,
                       "Резервну копію не зроблено: mupip backup не вдався; " +
                           std::string(kSeeTheLog) + ".",
                       reg.notices);
    }
    for (const fs::path& file : {copy, instanceCopy})
        if (fs::exists(file) && chmod(file.c_str(), kOwnerModes.file) != 0)
            logEntry("Не вдалося змінити права " + file.string() + ": " + errnoText());

    int pruned = 0;
    for (const fs::path& generation : covered) {
        if (fs::remove(generation, error))
            ++pruned;
        else if (error)
            logEntry("Не вдалося видалити " + generation.string() + ": " + error.message());
    }
    if (pruned > 0)
        logEntry("Видалено старих поколінь журналу, які покриває копія: " + std::to_string(pruned));
    return outcome(Ending::Done,
                   "Резервну копію реєстру записано в " + copy.string() +
                       (pruned > 0 ? "; старих поколінь журналу, які вона покриває, видалено: " +
                                         std::to_string(pruned)
                                   : std::string()) +
                       (replicated
                            ? "; з нею і файл екземпляра реплікації " + instanceCopy.string() +
                                  ": з цієї теки можна відновити (nakazy-cli restore) і "
                                  "резервний реєстр"
                            : std::string()) +
                       ".",
                   reg.notices);
}

MaintenanceOutcome restoreRegister(const std::string& backupFolder)
{
    if (const Status gtm = prepareGtmEnvironment(); !gtm)
        return outcome(Ending::Failed, gtm.why());
    const RegisterPlace target = findRegisterPlace();
    if (!target.report.empty())
        return outcome(Ending::Failed, target.report);
    if (target.folder.empty())
        return outcome(Ending::Refused,
                       "gtmgbldir називає каталог глобалів " + target.globalDirectory +
                           ", а не реєстр цієї програми (nakazy.gld у його теці): відновлюється "
                           "лише такий.");
    std::error_code error;
    const fs::path copy =
        (fs::absolute(backupFolder, error).lexically_normal() / kDatabaseName).lexically_normal();
    if (error || !fs::is_regular_file(copy))
        return outcome(Ending::Refused,
                       "У теці " + backupFolder +
                           " немає копії реєстру (nakazy.dat): нічого не змінено.");
    const fs::path folder = target.folder;
    if (fs::equivalent(copy, folder / kDatabaseName, error))
        return outcome(Ending::Refused,
                       "Тека " + backupFolder + " і є тека реєстру: нічого не змінено.");
    if (std::string report = makeFolders(folder, kOwnerModes, std::nullopt); !report.empty())
        return outcome(Ending::Refused, report);

    FolderLock lock(folder);
    if (!lock.locked())
        return outcome(Ending::Failed, lock.heldElsewhere()
                                           ? lock.error()
                                           : "Не вдалося відкрити теку реєстру " + folder.string() +
                                                 ": " + lock.error());
    tellLockHolder(lock.descriptor(), "відновлення реєстру з резервної копії (restore)");
    if (registerUse(folder, target.globalDirectory) == RegisterUse::InUse)
        return outcome(Ending::Refused,
                       "Реєстром у " + folder.string() +
                           " зараз користуються: закрийте всі програми, що працюють із ним, і "
                           "повторіть. Нічого не змінено.");
    if (!isDatabaseFile(copy)) {
        logEntry("Перевірка копії " + copy.string(), "файл не є базою даних GT.M");
        return outcome(Ending::Refused,
                       "Копія " + copy.string() +
                           " не пройшла перевірку цілісності: реєстр не змінено; " +
                           std::string(kSeeTheLog) + ".");
    }
    const IntegrityCheck copyCheck =
        integrityOf(runGtmToolFor({gtmTool("mupip"), "integ", "-file", copy.string()}, "",
                                  target.globalDirectory, {{}, lock.descriptor()}));
    if (!copyCheck.sound) {
        logEntry("Перевірка копії " + copy.string() + " (mupip integ)", copyCheck.output);
        return outcome(copyCheck.damaged ? Ending::Refused : Ending::Failed,
                       "Копія " + copy.string() +
                           (copyCheck.damaged ? " не пройшла перевірку цілісності"
                                              : ": перевірити її цілісність не вдалося") +
                           ": реєстр не змінено; " + std::string(kSeeTheLog) + ".");
    }

    // A primary's backup carrying its instance file makes this register the primary's standby:
    // its own instance file goes aside (its server's start makes a new one), and the primary's
    // waits for the receiver's first start. The primary's own register, restored from its own
    // backup, keeps its instance file as any restore does.
    const fs::path primaryInstance = copy.parent_path() / kPrimaryInstanceFileName;
    const bool standby = fs::is_regular_file(primaryInstance) &&
                         recordedRole(folder.string()) != ReplicationRole::Primary;
    const fs::path aside = asideFolder(folder);
    if (std::string report = moveAside(folder, aside, standby); !report.empty())
        return outcome(Ending::Failed, report + "; реєстр не відновлено.");
    const RegisterModes modes = modesOf(folder);
    const auto group = groupOfShared(folder);
    const fs::path placed = folder / "nakazy-restored.dat";
    fs::copy_file(copy, placed, fs::copy_options::overwrite_existing, error);
    std::string report = error ? "Не вдалося скопіювати " + copy.string() + ": " + error.message()
                               : setMode(placed, modes.file, group);
    if (report.empty() && standby) {
        const fs::path instance = folder / kPrimaryInstanceFileName;
        fs::copy_file(primaryInstance, instance, fs::copy_options::overwrite_existing, error);
        report = error
                     ? "Не вдалося скопіювати " + primaryInstance.string() + ": " + error.message()
                     : setMode(instance, modes.file, group);
    }
    if (report.empty()) {
        fs::rename(placed, folder / kDatabaseName, error);
        if (error)
            report = "Не вдалося перейменувати " + placed.string() + ": " + error.message();
    }
    if (report.empty())
        report = completeRegister(folder, modes, group);
    const bool keptAside = fs::exists(aside);
    const std::string asideText =
        keptAside ? "; замінені файли відкладено в " + aside.string() : std::string();
    if (!report.empty())
        return outcome(Ending::Failed, "Реєстр не відновлено: " + report + asideText + ".");
    const IntegrityCheck check = checkIntegrity(target.globalDirectory, lock.descriptor());
    if (!check.sound)
        return outcome(Ending::Failed,
                       "Реєстр відновлено з " + copy.string() +
                           (check.damaged ? ", але перевірка цілісності знайшла помилки"
                                          : ", але перевірити його цілісність не вдалося") +
                           asideText + "; " + std::string(kSeeTheLog) + ".");
    return outcome(Ending::Done,
                   "Реєстр у " + folder.string() + " відновлено з копії " + copy.string() +
                       asideText +
                       (standby ? ".\nКопія основного реєстру: запустіть nakazy-server тут із "
                                  "role = standby, і він почне приймати транзакції основного "
                                  "з тих, яких копія не має"
                                : "") +
                       ".");
}

MaintenanceOutcome checkRegister()
{
    Opened reg = openForMaintenance();
    if (reg.stop)
        return *reg.stop;
    const IntegrityCheck check = checkIntegrity(reg.globalDirectory);
    const std::string where = reg.folder.empty() ? reg.globalDirectory : reg.folder.string();
    if (check.sound)
        return outcome(Ending::Done,
                       "Реєстр у " + where + " цілий: mupip integ помилок не знайшов.",
                       reg.notices);
    if (!check.damaged)
        return outcome(Ending::Failed,
                       "Перевірити цілісність реєстру в " + where +
                           " не вдалося: mupip integ не зміг її виконати (це не ознака "
                           "пошкодження); " +
                           std::string(kSeeTheLog) + ".",
                       reg.notices);
    return outcome(Ending::Refused,
                   "Реєстр у " + where + " пошкоджено: mupip integ знайшов помилки; " +
                       std::string(kSeeTheLog) + ".",
                   reg.notices);
}

std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

MaintenanceOutcome registerEnvironment()
{
    if (const Status gtm = prepareGtmEnvironment(); !gtm)
        return outcome(Ending::Failed, gtm.why());
    const RegisterPlace target = findRegisterPlace();
    if (!target.report.empty())
        return outcome(Ending::Failed, target.report);
    std::string lines = "# Середовище GT.M для реєстру " + target.globalDirectory +
                        " (nakazy-cli env); у сеансі оболонки: eval \"$(nakazy-cli env)\"\n";
    auto exportLine = [&lines](const char* name, const std::string& value) {
        lines += std::string("export ") + name + "=" + shellQuoted(value) + "\n";
    };
    exportLine("gtm_dist", gtmDistFolder());
    exportLine("gtmgbldir", target.globalDirectory);
    for (const char* name : {"gtm_chset", "gtm_icu_version", "LC_ALL", "GTMCI", "gtm_zdate_form",
                             "gtm_error_on_jnl_file_lost", "gtmroutines"})
        if (const char* value = std::getenv(name))
            exportLine(name, value);
    lines += "export PATH=\"$gtm_dist:$PATH\"\n";
    return outcome(Ending::Done, lines);
}

} // namespace nakazy
