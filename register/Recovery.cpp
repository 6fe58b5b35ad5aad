#include "Recovery.h"

#include "FolderLock.h"
#include "Ipc.h"
#include "Layout.h"
#include "gtm/Tools.h"
#include "log/Log.h"

namespace nakazy::detail {

namespace fs = std::filesystem;

namespace {

std::string mupip()
{
    return gtmTool("mupip");
}

std::string logPointer()
{
    return seeTheLog();
}

// A register whose journal was not on when it crashed cannot be recovered, only run down;
// then integ says whether what the database holds can be used.
Recovery runDown(const fs::path& folder, const std::string& globalDirectory, int heldLock)
{
    const GtmToolRun rundown = runGtmToolFor({mupip(), "rundown", "-region", "DEFAULT"}, "",
                                             globalDirectory, {folder.string(), heldLock});
    logToolRun("Журналу не було: mupip rundown реєстру " + folder.string(), rundown);
    if (!rundown.succeeded())
        return {{}, recoveryFailedReport(folder), LinkFailure::needsRecovery};
    const IntegrityCheck integ = checkIntegrity(globalDirectory, heldLock);
    if (integ.damaged)
        return {{},
                "Реєстр пошкоджено збоєм, а журналу, з якого його можна було б відновити, не "
                "було; працювати з ним не можна: відновіть його з резервної копії (nakazy-cli "
                "restore ТЕКА_КОПІЇ), " +
                    logPointer() + ".",
                LinkFailure::damaged};
    if (!integ.sound)
        return {{},
                "Реєстр закрито після збою без журналу, але перевірити його цілісність не "
                "вдалося (mupip integ не зміг її виконати): перевірте його (nakazy-cli check), "
                "перш ніж працювати з ним далі; " +
                    logPointer() + ".",
                LinkFailure::needsRecovery};
    return {"Реєстр закрито після збою без журналу: перевірка цілісності помилок не знайшла, "
            "але останні записи перед збоєм могли не зберегтися; " +
                logPointer() + ".",
            {}};
}

// What the database's header (read from its file by `mupip dumpfhead`, which does not open
// the register) says of its journal.
struct HeaderJournal
{
    bool on = false;           // journaling on
    bool beforeImages = false; // with before images
    bool replicated = false;   // replication on: mended by rollback
    fs::path file;             // the journal file it names
};
HeaderJournal headerJournal(const fs::path& folder, const std::string& globalDirectory)
{
    const GtmToolRun header = runGtmToolFor(
        {mupip(), "dumpfhead", "-file", (folder / kDatabaseName).string()}, "", globalDirectory);
    HeaderJournal journal;
    if (!header.succeeded())
        return journal;
    journal.on = toolSaid(header, "record(\"sgmnt_data.jnl_state\")=2\n");
    journal.beforeImages = toolSaid(header, "record(\"sgmnt_data.jnl_before_image\")=1\n");
    journal.replicated = toolSaid(header, "record(\"sgmnt_data.repl_state\")=1\n");
    const std::string_view field = "record(\"sgmnt_data.jnl_file_name\")=\"";
    if (const auto start = header.output.find(field); start != std::string::npos) {
        const auto from = start + field.size();
        journal.file = header.output.substr(from, header.output.find('"', from) - from);
    }
    return journal;
}

// A replicated register is mended by rollback, which also sets its instance file to what the
// database holds: a recovery would leave replication off. Both take the journal back to the
// last transaction it holds whole.
GtmToolRun mendFromJournal(const fs::path& folder, const std::string& globalDirectory, int heldLock,
                           bool replicated)
{
    if (!replicated)
        return runGtmToolFor({mupip(), "journal", "-recover", "-backward", "*"}, "",
                             globalDirectory, {folder.string(), heldLock});
    const std::string instance = "gtm_repl_instance=" + (folder / kInstanceFileName).string();
    return runGtmToolFor({mupip(), "journal", "-rollback", "-backward", "*"}, "", globalDirectory,
                         {folder.string(), heldLock, {instance}});
}

} // namespace

std::string recoveredNotice()
{
    return std::string(kRecovered) + " " + logPointer() + ".";
}

std::string uncheckedNotice()
{
    return "Реєстр відновлено після збою з журналу, але перевірити його цілісність не вдалося "
           "(mupip integ не зміг її виконати): перевірте його (nakazy-cli check); " +
           logPointer() + ".";
}

std::string recoveryFailedReport(const fs::path& folder)
{
    return "Реєстр " + (folder / kDatabaseName).string() +
           " потребує відновлення після збою, але відновити його не вдалося; у реєстрі нічого "
           "більше не змінено, " +
           logPointer() + ".";
}

Recovery recoverIfCrashed(const fs::path& folder, const std::string& globalDirectory, int heldLock)
{
    if (registerUse(folder, globalDirectory) != RegisterUse::Crashed)
        return {};
    logEntry("Реєстр у " + folder.string() + " не закрито після збою: mupip journal -backward");
    const HeaderJournal journal = headerJournal(folder, globalDirectory);
    std::error_code error;
    if (journal.on && !fs::is_regular_file(journal.file, error)) {
        logEntry("Журналу " + journal.file.string() + ", з якого відновлюють реєстр, немає.");
        return {{}, recoveryFailedReport(folder), LinkFailure::needsRecovery};
    }
    // A process killed in the midst of a commit leaves its journal write unfinished in the
    // shared memory, and GT.M's recovery then waits a minute for it before going on. What that
    // memory holds beyond the journal file is no acknowledged write (every write of the
    // register commits in a transaction, and TCOMMIT waits for its journal records), so a
    // journaled register starts its recovery as after a reboot: without the crash's memory
    // and semaphores. A register without that journal keeps them: its rundown writes the
    // memory's blocks out.
    tellLockHolder(heldLock, "відновлення реєстру після збою (mupip journal -recover)");
    if (journal.on && journal.beforeImages)
        if (const std::string removed = removeLeftIpc(folder, globalDirectory); !removed.empty())
            logEntry(removed);
    const GtmToolRun recover =
        mendFromJournal(folder, globalDirectory, heldLock, journal.replicated);
    tellLockHolder(heldLock, {});
    logToolRun("Відновлення реєстру " + folder.string(), recover);
    if (recover.succeeded() &&
        (toolSaid(recover, "Recover successful") || toolSaid(recover, "Rollback successful"))) {
        const IntegrityCheck integ = checkIntegrity(globalDirectory, heldLock);
        if (integ.damaged)
            return {{},
                    "Реєстр відновлено після збою, але перевірка цілісності знайшла в ньому "
                    "помилки; працювати з ним не можна, " +
                        logPointer() + ".",
                    LinkFailure::damaged};
        if (!integ.sound)
            return {uncheckedNotice(), {}};
        return {recoveredNotice(), {}};
    }
    if (toolSaid(recover, "NOTALLJNLEN"))
        return runDown(folder, globalDirectory, heldLock);
    // Opened meanwhile by a process that does not take the folder's lock (a GT.M tool): the
    // register is in use, so it was mended by whoever opened it.
    if (toolSaid(recover, "MUSTANDALONE") &&
        registerUse(folder, globalDirectory) == RegisterUse::InUse)
        return {};
    return {{}, recoveryFailedReport(folder), LinkFailure::needsRecovery};
}

IntegrityCheck checkIntegrity(const std::string& globalDirectory, int heldLock)
{
    const GtmToolRun integ = runGtmToolFor({mupip(), "integ", "-region", "DEFAULT"}, "",
                                           globalDirectory, {{}, heldLock});
    IntegrityCheck check = integrityOf(integ);
    if (!check.sound)
        logToolRun(check.damaged ? "Перевірка цілісності реєстру (mupip integ)"
                                 : "Перевірити цілісність реєстру не вдалося (mupip integ)",
                   integ);
    return check;
}

IntegrityCheck integrityOf(const GtmToolRun& integ)
{
    const bool sound = integ.succeeded() && toolSaid(integ, "No errors detected by integ.");
    // Errors counted in the database; any other failure means the check did not run.
    const bool damaged =
        !sound && (toolSaid(integ, "INTEGERRS") || toolSaid(integ, "Total error count from integ"));
    return {sound, damaged, integ.output};
}

std::vector<std::string> keepJournalOn(const EvaluateM& evaluate,
                                       const std::string& globalDirectory)
{
    const std::string kJournalState = "$VIEW(\"JNLACTIVE\",\"DEFAULT\")";
    const std::optional<std::string> state = evaluate(kJournalState);
    if (state == "0")
        return {"Журнал реєстру вимкнено навмисно: записи не захищені від збою (увімкнути: "
                "mupip set -journal=enable,on,before -region DEFAULT, коли реєстром ніхто не "
                "користується)."};
    if (state != "1")
        return {}; // on, or GT.M could not tell: the first run says what is wrong
    const GtmToolRun on = runGtmToolFor({mupip(), "set", journalOnOption(), "-region", "DEFAULT"},
                                        "", globalDirectory);
    logToolRun("Журнал реєстру був вимкнений (JNLACTIVE 1): mupip set -journal", on);
    if (evaluate(kJournalState) == "2")
        return {"Журнал реєстру було вимкнено, тож записи не були захищені від збою; його знову "
                "ввімкнено: зробіть резервну копію (nakazy-cli backup ТЕКА)."};
    return {"Журнал реєстру вимкнено, і ввімкнути його знову не вдалося; " + logPointer() + "."};
}

} // namespace nakazy::detail
