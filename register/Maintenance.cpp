/*
 * Carries out the maintenance commands on a register: backup, restore, integrity check and
 * printing the shell environment, each ending in a MaintenanceOutcome with a status and a text for
 * the user. Backup and check first open the register as a program would and then work beside its
 * users. Restore does not open it: it takes the folder's lock, refuses while anybody uses the
 * register, checks the copy, moves the present files aside and only then puts the copy in their
 * place. The order of those steps matters, because until the files move a refusal leaves the
 * register's data as it was. Tool output goes to the log, and the outcome's text points there.
 */
#include "Maintenance.h"

#include "FolderLock.h"
#include "Ipc.h"
#include "Layout.h"
#include "Making.h"
#include "Opening.h"
#include "Recovery.h"
#include "Restoring.h"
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

using Outcome = MaintenanceOutcome::Status;

MaintenanceOutcome outcome(Outcome status, std::string text, std::vector<std::string> notices = {})
{
    return {status, std::move(text), std::move(notices)};
}

// The register opened as a program's start opens it (recovered when a crash left it open),
// its folder's lock given back at once: the maintenance runs beside the programs using it.
struct Opened
{
    std::string globalDirectory;
    // Empty when the global directory in use is not one of this program's registers, so callers
    // test it before building paths from it.
    fs::path folder;
    std::optional<MaintenanceOutcome> stop; // set when the work cannot go on
    std::vector<std::string> notices;
};

// A non-empty report means the register could not be opened; it becomes `stop`, which callers
// return as it is. On success the notices travel on, so that each later outcome can still show
// them.
Opened openForMaintenance()
{
    Opened opened;
    LocalRegister reg = openLocalRegister(RegisterMaking::never);
    opened.notices = reg.notices;
    if (!reg.report.empty()) {
        opened.stop = outcome(Outcome::Failed, reg.report, reg.notices);
        return opened;
    }
    opened.globalDirectory = reg.globalDirectory;
    opened.folder = reg.folder;
    return opened;
}

// Reads errno when called, so it belongs right after the call that failed.
std::string errnoText()
{
    return std::strerror(errno);
}

// Moves the register's database and journals (and its instance file, `withInstance`) into a
// new folder `aside`.
Status moveAside(const fs::path& folder, const fs::path& aside, bool withInstance)
{
    // Files that do not exist are skipped, so a register that lost some of them can still be set
    // aside. Without `withInstance` the instance file stays where it is and goes on serving the
    // restored register.
    std::vector<fs::path> files;
    for (const char* name : {kDatabaseName, kJournalName, kInstanceFileName})
        if (fs::exists(folder / name) && (withInstance || name != kInstanceFileName))
            files.push_back(folder / name);
    for (const fs::path& generation : journalGenerations(folder))
        files.push_back(generation);
    // With nothing to move, the aside folder is not even made.
    if (files.empty())
        return Status::done();
    if (Status made = makeFolders(aside, modesOf(folder), groupOfShared(folder)); !made)
        return made;
    for (const fs::path& file : files) {
        std::error_code error;
        // The first failure ends the work; files moved before it stay in `aside`.
        fs::rename(file, aside / file.filename(), error);
        if (error)
            return Status::failed("Не вдалося відкласти " + file.string() + ": " + error.message());
    }
    return Status::done();
}

// Whether the backup's database `copy` is a database that mupip integ finds sound (checked under
// the register folder's lock `heldLock`); the log says why not.
IntegrityCheck checkCopy(const fs::path& copy, const std::string& globalDirectory, int heldLock)
{
    if (!isDatabaseFile(copy)) {
        logEntry("Перевірка копії " + copy.string(), "файл не є базою даних GT.M");
        // Counts as damage, not as a check that could not run, so restoreRegister answers Refused
        // for it.
        return {false, true, {}};
    }
    const IntegrityCheck check = integrityOf(runGtmToolFor(
        {gtmTool("mupip"), "integ", "-file", copy.string()}, "", globalDirectory, {{}, heldLock}));
    if (!check.sound)
        logEntry("Перевірка копії " + copy.string() + " (mupip integ)", check.output);
    return check;
}

// `from` copied to `to` with the register's file mode and group.
Status copyInto(const fs::path& from, const fs::path& to, const RegisterModes& modes,
                std::optional<gid_t> group)
{
    std::error_code error;
    // Overwriting lets a later restore replace a nakazy-restored.dat that an interrupted one left
    // behind.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error)
        return Status::failed("Не вдалося скопіювати " + from.string() + ": " + error.message());
    return setMode(to, modes.file, group);
}

// The backup's database `copy` put in the register's place in `folder` (and, for a standby, the
// primary's instance file the backup carried), the register completed with a new journal.
Status placeCopy(const fs::path& folder, const fs::path& copy, const fs::path& primaryInstance,
                 bool standby)
{
    const RegisterModes modes = modesOf(folder);
    const auto group = groupOfShared(folder);
    // The copy is written under a temporary name in the same folder and renamed at the end, so a
    // half-copied file never bears the database's name. Being in the same folder also keeps the
    // rename within one file system.
    const fs::path placed = folder / "nakazy-restored.dat";
    if (Status copied = copyInto(copy, placed, modes, group); !copied)
        return copied;
    // The primary's instance file goes in before the rename: once the database has its real name,
    // a standby already has the file its receiver needs.
    if (standby)
        if (Status copied =
                copyInto(primaryInstance, folder / kPrimaryInstanceFileName, modes, group);
            !copied)
            return copied;
    std::error_code error;
    fs::rename(placed, folder / kDatabaseName, error);
    if (error)
        return Status::failed("Не вдалося перейменувати " + placed.string() + ": " +
                              error.message());
    // Has to follow the rename, since it completes the register around the database now in place.
    return completeRegister(folder, modes, group);
}

} // namespace

// Copies the register into a new folder while programs go on using it, then deletes the older
// journal generations the copy makes unnecessary. Generations are deleted only after the backup is
// known to have succeeded; a failure leaves them all.
MaintenanceOutcome backupRegister(const std::string& folderName)
{
    Opened reg = openForMaintenance();
    if (reg.stop)
        return *reg.stop;
    std::error_code error;
    const fs::path folder = fs::absolute(folderName, error).lexically_normal();
    if (error)
        return outcome(Outcome::Refused,
                       "Не вдалося визначити теку " + folderName + ": " + error.message(),
                       reg.notices);
    const fs::path copy = folder / kDatabaseName;
    // Besides protecting an earlier backup, this makes the cleanup after a failure right: any
    // nakazy.dat found there then came from this run.
    if (fs::exists(copy))
        return outcome(Outcome::Refused,
                       "У теці " + folder.string() +
                           " уже є копія реєстру (nakazy.dat); її не замінено: виберіть нову "
                           "теку.",
                       reg.notices);
    // The backup is the owner's alone, even when the register itself is shared with a group.
    if (Status made = makeFolders(folder, kOwnerModes, std::nullopt); !made)
        return outcome(Outcome::Refused, made.why(), reg.notices);

    // Every generation there is now ends before the backup begins, so the backup covers it;
    // the one the backup itself closes goes with the next backup.
    const std::vector<fs::path> covered =
        reg.folder.empty() ? std::vector<fs::path>{} : journalGenerations(reg.folder);
    // A replicated register's copy carries its instance file too, so that a standby can be
    // made from it (restoreRegister).
    const fs::path instanceCopy = folder / kPrimaryInstanceFileName;
    // The file's presence is not enough: isReplicated must confirm it too. The folder is tested
    // first, because an empty one would turn the name into a path relative to the current
    // directory.
    const bool replicated = !reg.folder.empty() && fs::exists(reg.folder / kInstanceFileName) &&
                            isReplicated(reg.folder.string());
    // The copy gets journaling switched off, so it does not write to the live register's journal
    // when opened. The register's new journal file carries no link to the previous one, so
    // deleting older generations later breaks no chain.
    std::vector<std::string> argv{gtmTool("mupip"), "backup", "-online", "-bkupdbjnl=disable",
                                  "-newjnlfiles=noprevlink"};
    if (replicated)
        argv.push_back("-replinstance=" + instanceCopy.string());
    // The target is a folder, so mupip keeps the database's own file name and the result is the
    // nakazy.dat that `copy` names.
    argv.insert(argv.end(), {"DEFAULT", folder.string() + "/"});
    // GT.M's backup finds the instance file by the variable alone, not the global directory.
    std::vector<std::string> environment;
    if (replicated)
        environment.push_back("gtm_repl_instance=" + (reg.folder / kInstanceFileName).string());
    const GtmToolRun backup =
        runGtmToolFor(argv, "", reg.globalDirectory, {folder.string(), -1, environment});
    // Both the exit status and the BACKUPSUCCESS message are required; either one missing makes
    // the run a failure.
    if (!backup.succeeded() || !toolSaid(backup, "BACKUPSUCCESS")) {
        logToolRun("Резервна копія реєстру в " + folder.string() + " (mupip backup -online)",
                   backup);
        // A partial nakazy.dat left here would make the next attempt in the same folder stop at
        // the check for an existing copy.
        fs::remove(copy, error);
        fs::remove(instanceCopy, error);
        return outcome(Outcome::Refused,
                       "Резервну копію не зроблено: mupip backup не вдався; " + seeTheLog() + ".",
                       reg.notices);
    }
    // A mode that cannot be changed is logged and does not fail the backup, whose data is complete
    // by now.
    for (const fs::path& file : {copy, instanceCopy})
        if (fs::exists(file) && chmod(file.c_str(), kOwnerModes.file) != 0)
            logEntry("Не вдалося змінити права " + file.string() + ": " + errnoText());

    int pruned = 0;
    // Walks the list taken before the backup, not the folder as it is now, so the generation
    // closed by the backup is kept. remove gives false without an error for a file already gone,
    // which is then neither counted nor logged. With three covered files, one of them already
    // gone, `pruned` ends at 2.
    for (const fs::path& generation : covered) {
        if (fs::remove(generation, error))
            ++pruned;
        else if (error)
            logEntry("Не вдалося видалити " + generation.string() + ": " + error.message());
    }
    if (pruned > 0)
        logEntry("Видалено старих поколінь журналу, які покриває копія: " + std::to_string(pruned));
    return outcome(Outcome::Done,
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

// Replaces the register with the copy in `backupFolder`; `confirmed` is passed on to
// pairRestoreOf, which may refuse the restore for the sake of the replication pair. Refused
// generally means that a condition was not met, Failed that a step could not be carried out.
MaintenanceOutcome restoreRegister(const std::string& backupFolder, bool confirmed)
{
    if (const Status gtm = prepareGtmEnvironment(); !gtm)
        return outcome(Outcome::Failed, gtm.why());
    // The place is looked up without opening the register, so one whose database no longer opens
    // can still be restored.
    const RegisterPlace target = findRegisterPlace();
    if (!target.report.empty())
        return outcome(Outcome::Failed, target.report);
    if (target.folder.empty())
        return outcome(Outcome::Refused,
                       "gtmgbldir називає каталог глобалів " + target.globalDirectory +
                           ", а не реєстр цієї програми (nakazy.gld у його теці): відновлюється "
                           "лише такий.");
    std::error_code error;
    const fs::path copy =
        (fs::absolute(backupFolder, error).lexically_normal() / kDatabaseName).lexically_normal();
    if (error || !fs::is_regular_file(copy))
        return outcome(Outcome::Refused,
                       "У теці " + backupFolder +
                           " немає копії реєстру (nakazy.dat): нічого не змінено.");
    const fs::path folder = target.folder;
    // Compares the files themselves, not their paths, so a symbolic link or another spelling of
    // the register's folder is caught too. When the register has no database yet, the answer is
    // false and the restore goes on.
    if (fs::equivalent(copy, folder / kDatabaseName, error))
        return outcome(Outcome::Refused,
                       "Тека " + backupFolder + " і є тека реєстру: нічого не змінено.");
    // The folder must exist before it can be locked; this also allows a restore where no register
    // has been made yet.
    if (Status made = makeFolders(folder, kOwnerModes, std::nullopt); !made)
        return outcome(Outcome::Refused, made.why());

    // Lives until the function returns, so the test for users, the move, the placing and the final
    // check all happen under one lock.
    FolderLock lock(folder);
    if (!lock.locked())
        return outcome(Outcome::Failed, lock.heldElsewhere()
                                            ? lock.error()
                                            : "Не вдалося відкрити теку реєстру " +
                                                  folder.string() + ": " + lock.error());
    tellLockHolder(lock.descriptor(), "відновлення реєстру з резервної копії (restore)");
    // Only InUse stops the restore. A crashed, closed or unreadable register may be replaced,
    // since its files are set aside and not deleted.
    if (registerUse(folder, target.globalDirectory) == RegisterUse::InUse)
        return outcome(Outcome::Refused,
                       "Реєстром у " + folder.string() +
                           " зараз користуються: закрийте всі програми, що працюють із ним, і "
                           "повторіть. Нічого не змінено.");
    // The copy is checked while the register is still untouched, so a bad backup costs nothing.
    // Damage found gives Refused; a check that could not run gives Failed.
    if (const IntegrityCheck copyCheck = checkCopy(copy, target.globalDirectory, lock.descriptor());
        !copyCheck.sound)
        return outcome(copyCheck.damaged ? Outcome::Refused : Outcome::Failed,
                       "Копія " + copy.string() +
                           (copyCheck.damaged ? " не пройшла перевірку цілісності"
                                              : ": перевірити її цілісність не вдалося") +
                           ": реєстр не змінено; " + seeTheLog() + ".");

    // What the restore means for the register's pair, before anything changes. A backup
    // carrying an instance file makes this register a standby: its own instance file goes
    // aside (its server's start makes a new one), and the copy's waits for the receiver's first
    // start; a pair's primary so becomes the standby of its peer, which has everything written
    // since the copy.
    const PairRestore pair = pairRestoreOf(folder, copy.parent_path(), confirmed);
    if (pair.kind == PairRestore::Kind::Refused)
        return outcome(Outcome::Refused, pair.text);
    const bool standby = pair.kind == PairRestore::Kind::Standby;
    const fs::path primaryInstance = copy.parent_path() / kPrimaryInstanceFileName;
    const fs::path aside = timedFolder(folder, "replaced-");
    // Noted before the first file moves, so an interruption midway still leaves a record of the
    // aside folder and the copy.
    if (Status noted = noteRestore(folder, aside, copy); !noted)
        return outcome(Outcome::Failed, noted.why() + "; реєстр не відновлено.");
    if (Status moved = moveAside(folder, aside, standby); !moved)
        return outcome(Outcome::Failed, moved.why() + "; реєстр не відновлено.");
    Status placed = placeCopy(folder, copy, primaryInstance, standby);
    // The role is recorded only once the copy is in place. A failure here replaces `placed`, so
    // the restore is reported as failed although the database is already there.
    if (placed && pair.primaryHandsOver)
        placed = recordStandbyRole(folder);
    const std::string asideText = "; замінені файли відкладено в " + aside.string();
    if (!placed)
        return outcome(Outcome::Failed, "Реєстр не відновлено: " + placed.why() + asideText +
                                            " (nakazy-cli restore --undo поверне їх).");
    // This second check looks at the register in its final place, after completeRegister has
    // worked on it. A bad result does not roll anything back: the restored files stay, and the
    // message names the folder with the replaced ones.
    const IntegrityCheck check = checkIntegrity(target.globalDirectory, lock.descriptor());
    if (!check.sound)
        return outcome(Outcome::Failed,
                       "Реєстр відновлено з " + copy.string() +
                           (check.damaged ? ", але перевірка цілісності знайшла помилки"
                                          : ", але перевірити його цілісність не вдалося") +
                           asideText + "; " + seeTheLog() + ".");
    return outcome(Outcome::Done, "Реєстр у " + folder.string() + " відновлено з копії " +
                                      copy.string() + asideText +
                                      " (скасувати: nakazy-cli restore --undo, сервер "
                                      "зупинено)." +
                                      (pair.text.empty() ? "" : "\n" + pair.text));
}

// Runs beside the programs using the register, without the folder's lock. A sound register gives
// Done, errors found give Refused, and a check that could not run gives Failed, so that a tool's
// trouble is not taken for damage.
MaintenanceOutcome checkRegister()
{
    Opened reg = openForMaintenance();
    if (reg.stop)
        return *reg.stop;
    const IntegrityCheck check = checkIntegrity(reg.globalDirectory);
    const std::string where = reg.folder.empty() ? reg.globalDirectory : reg.folder.string();
    if (check.sound)
        return outcome(Outcome::Done,
                       "Реєстр у " + where + " цілий: mupip integ помилок не знайшов.",
                       reg.notices);
    if (!check.damaged)
        return outcome(Outcome::Failed,
                       "Перевірити цілісність реєстру в " + where +
                           " не вдалося: mupip integ не зміг її виконати (це не ознака "
                           "пошкодження); " +
                           seeTheLog() + ".",
                       reg.notices);
    return outcome(Outcome::Refused,
                   "Реєстр у " + where + " пошкоджено: mupip integ знайшов помилки; " +
                       seeTheLog() + ".",
                   reg.notices);
}

// Wraps text in single quotes, inside which the shell expands nothing. A quote within closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s', and empty text becomes
// ''.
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

// Prints shell lines that give a session the environment this program uses for GT.M; the register
// is located but not opened. prepareGtmEnvironment has to come first, since several values are
// read back from the process's own environment.
MaintenanceOutcome registerEnvironment()
{
    if (const Status gtm = prepareGtmEnvironment(); !gtm)
        return outcome(Outcome::Failed, gtm.why());
    const RegisterPlace target = findRegisterPlace();
    if (!target.report.empty())
        return outcome(Outcome::Failed, target.report);
    std::string lines = "# Середовище GT.M для реєстру " + target.globalDirectory +
                        " (nakazy-cli env); у сеансі оболонки: eval \"$(nakazy-cli env)\"\n";
    auto exportLine = [&lines](const char* name, const std::string& value) {
        lines += std::string("export ") + name + "=" + shellQuoted(value) + "\n";
    };
    exportLine("gtm_dist", gtmDistFolder());
    exportLine("gtmgbldir", target.globalDirectory);
    // Variables not set in this process are left out, not exported as empty.
    for (const char* name : {"gtm_chset", "gtm_icu_version", "LC_ALL", "GTMCI", "gtm_zdate_form",
                             "gtm_error_on_jnl_file_lost", "gtmroutines"})
        if (const char* value = std::getenv(name))
            exportLine(name, value);
    // Written without shellQuoted because the session's shell must expand both variables; it
    // therefore has to follow the export of gtm_dist.
    lines += "export PATH=\"$gtm_dist:$PATH\"\n";
    return outcome(Outcome::Done, lines);
}

} // namespace nakazy
