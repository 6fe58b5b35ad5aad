/*
 * Decides what putting a copy back means for a replicated register, and takes the newest restore
 * back. pairRestoreOf only reads the pair's record and looks into the copy's folder, and answers
 * with a decision and a text for the operator. Restore and undo meet in the note: noteRestore
 * leaves it beside the replaced files, and undoRestore finds the folder by it. The undo renames
 * files, first the restored ones out, then the kept ones in. recordStandbyRole has to run after
 * noteRestore, or the undo would bring back a record that was already changed.
 */
#include "Restoring.h"

#include "FolderLock.h"
#include "Ipc.h"
#include "Layout.h"
#include "Making.h"
#include "Opening.h"
#include "PairRecord.h"
#include "gtm/Environment.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

namespace nakazy {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// The note a restore leaves among the files it replaced; and the pair's record kept there.
constexpr const char* kNoteName = "restore.note";
// noteRestore writes the note's line with this prefix and copyNamedIn looks for it, so both must
// keep using the same one.
constexpr const char* kCopyLine = "copy=";

// A missing entry and an empty one both give "?", so no message is left with a hole in it.
// pairAfterUndo also compares roles through this, and there two records without a role count as
// equal.
std::string shown(const std::map<std::string, std::string>& record, const char* name)
{
    const auto found = record.find(name);
    return found == record.end() || found->second.empty() ? std::string("?") : found->second;
}

// The steps that make the pair whole once this register, restored, is the standby of `peer`.
std::string stepsAfterHandOver(const std::string& peer)
{
    // The order of the steps matters: the peer has to be the primary before the server here
    // starts, since this register then receives from it what was written after the copy.
    return "  на машині " + peer + ": nakazy-cli promote --yes (" + peer +
           " стане основним і прийматиме записи);\n"
           "  тут: systemctl start nakazy-server - реєстр отримає від " +
           peer + " усе, записане після копії.";
}

PairRestore refused(std::string text)
{
    // primaryHandsOver stays false, as a refused restore leaves the recorded role alone.
    return {PairRestore::Kind::Refused, false, std::move(text)};
}

// A pair's primary restored: refused without --yes (what it means, and the steps), or made
// the standby of its peer.
PairRestore primaryRestore(const fs::path& folder, const fs::path& copyFolder,
                           const std::map<std::string, std::string>& record, bool copyHasInstance,
                           bool confirmed)
{
    const std::string self = shown(record, "instance"), peer = shown(record, "peer-instance");
    const std::string where = "Реєстр у " + folder.string() + " - основний пари (" + self +
                              "), і його резервний " + peer + " має все, записане після копії " +
                              copyFolder.string();
    // Tested before `confirmed`, so --yes does not get round it: a copy without the instance file
    // is refused either way.
    if (!copyHasInstance)
        return refused(where + ", а копія не має файлу екземпляра реплікації (" +
                       kPrimaryInstanceFileName +
                       "): з нею GT.M не прийняв би відновлений реєстр назад у пару. Нічого не "
                       "змінено. Без цієї копії: зробіть основним " +
                       peer +
                       " (nakazy-cli promote --yes там), тоді зробіть цю машину "
                       "резервною з копії " +
                       peer + " (nakazy-cli backup там, nakazy-cli restore тут).");
    // The operator sees the consequences and the later steps before agreeing to them; nothing has
    // been touched by then, since this function only builds texts.
    if (!confirmed)
        return refused(
            where + ". Основного, поверненого в минуле копії, пара назад не прийняла б (" + peer +
            " має транзакції, яких у нього немає), тож відновлення зробить цей "
            "реєстр резервним " +
            peer + ", і з пари нічого не загубиться:\n  тут: nakazy-cli restore --yes " +
            copyFolder.string() + ";\n" + stepsAfterHandOver(peer) +
            "\nНічого не змінено. Щоб лише дістати з копії окремі накази, не чіпаючи "
            "пари, відновіть її в окремій теці: nakazy-cli --register ТЕКА restore " +
            copyFolder.string() + ".");
    // The `true` is primaryHandsOver: the record still says primary at this point, and its role
    // has to be changed once the copy is in place (recordStandbyRole).
    return {PairRestore::Kind::Standby, true,
            "Для пари: цей реєстр тепер резервний (" + self + ") машини " + peer +
                ", яка має все, записане після копії. Далі:\n" + stepsAfterHandOver(peer) +
                "\nКоли " + peer +
                " втрачено, запустіть nakazy-server тут і зробіть цей реєстр основним "
                "(nakazy-cli promote --yes тут); " +
                peer + " тоді роблять наново з копії цього."};
}

// The files of one kind that a restore replaces and its undoing puts back.
std::vector<fs::path> registerFiles(const fs::path& folder, bool instance, bool record)
{
    // `instance` and `record` say whether the standby's instance file and the pair's record belong
    // to the set. undoNewest asks for each only when the restore's folder holds one to put back;
    // otherwise the register's present file stays where it is.
    std::vector<fs::path> files;
    for (const char* name : {kDatabaseName, kJournalName, kPrimaryInstanceFileName})
        files.push_back(folder / name);
    for (const fs::path& generation : journalGenerations(folder))
        files.push_back(generation);
    if (instance)
        files.push_back(folder / kInstanceFileName);
    if (record)
        files.push_back(folder / kPairRecordName);
    // A register need not have each of these files, and moveInto would stop with an error at the
    // first one missing.
    std::erase_if(files, [](const fs::path& file) { return !fs::exists(file); });
    return files;
}

// Stops at the first file that cannot be moved and does not bring back those already moved: if the
// third of five fails, two are in `to` and three are still in their old place. The callers'
// messages therefore name both folders. A rename replaces a file of the same name in `to`, so the
// place has to be cleared first.
Status moveInto(const std::vector<fs::path>& files, const fs::path& to)
{
    for (const fs::path& file : files) {
        std::error_code error;
        fs::rename(file, to / file.filename(), error);
        if (error)
            return Status::failed("не вдалося перенести " + file.string() + " у " + to.string() +
                                  ": " + error.message());
    }
    return Status::done();
}

// The newest restore's folder of replaced files (by its note); none when no restore left one.
std::optional<fs::path> newestRestore(const fs::path& folder)
{
    // The age is that of the note, not the time in the folder's name, which is local time and can
    // repeat or run backwards when the clock is changed.
    std::optional<fs::path> newest;
    fs::file_time_type newestTime{};
    std::error_code error;
    // A folder that cannot be listed gives an empty iteration through `error`, and so the answer
    // that there is no restore to undo.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const fs::path note = entry.path() / kNoteName;
        // The prefix keeps out the "undone-" folders, which receive the note of an undone restore;
        // requiring the note keeps out folders that have none.
        if (!entry.path().filename().string().starts_with("replaced-") || !fs::exists(note))
            continue;
        const fs::file_time_type time = fs::last_write_time(note, error);
        // The order of the directory's entries does not matter: with notes written at 10:00 and
        // 12:00 the later one wins whichever is listed first. Of two equal times the first one met
        // stays.
        if (!newest || time > newestTime) {
            newest = entry.path();
            newestTime = time;
        }
    }
    return newest;
}

// Gives the rest of the first line that has the prefix: "copy=/backup/a" gives "/backup/a". A note
// that cannot be read or has no such line gives "?", which only shows in the message and does not
// stop the undo.
std::string copyNamedIn(const fs::path& note)
{
    std::ifstream in(note);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(kCopyLine))
            return line.substr(std::string(kCopyLine).size());
    return "?";
}

// What undoing means for the pair: the role the record had before the restore, and now.
std::string pairAfterUndo(const std::map<std::string, std::string>& before,
                          const std::map<std::string, std::string>& back)
{
    // `before` is the record as the undo found it, `back` the one the restore had kept. After a
    // primary was restored into a standby they read "standby" and "primary", and the operator is
    // told; with no record kept, or with the same role in both, there is nothing to tell.
    if (back.empty() || shown(back, "role") == shown(before, "role"))
        return {};
    if (shown(back, "role") == "primary")
        return "\nДля пари: цей реєстр знову основний (" + shown(back, "instance") + "). Коли " +
               shown(back, "peer-instance") +
               " тим часом зробили основним, сервер тут основним не запуститься (код 4): тоді "
               "nakazy-cli rejoin тут.";
    return "\nДля пари: цей реєстр знову резервний (" + shown(back, "instance") + ").";
}

MaintenanceOutcome undone(MaintenanceOutcome::Status status, std::string text)
{
    return {status, std::move(text), {}};
}

// The newest restore of the register in `folder` undone, under its lock.
MaintenanceOutcome undoNewest(const fs::path& folder)
{
    const std::optional<fs::path> restore = newestRestore(folder);
    if (!restore)
        return undone(MaintenanceOutcome::Status::Refused,
                      "У теці реєстру " + folder.string() +
                          " немає відновлення, яке можна скасувати (теки replaced-ЧАС із "
                          "нотаткою відновлення): нічого не змінено.");
    // The note and both records are read now because the moves below carry these files away.
    const std::string copy = copyNamedIn(*restore / kNoteName);
    const std::map<std::string, std::string> before = readPairRecord(folder.string());
    const std::map<std::string, std::string> back = readPairRecord(restore->string());
    const fs::path aside = timedFolder(folder, "undone-");
    // Listed before `aside` is made and before any move, so these are the files standing in the
    // register's place now, journal generations included.
    const std::vector<fs::path> placed = registerFiles(
        folder, fs::exists(*restore / kInstanceFileName), fs::exists(*restore / kPairRecordName));
    // The last point at which a failure leaves the register as it was; from the next step on,
    // files are on the move.
    if (Status made = makeFolders(aside, modesOf(folder), groupOfShared(folder)); !made)
        return undone(MaintenanceOutcome::Status::Failed, made.why() + "; нічого не змінено.");
    // The restored files have to be out before the kept ones come in: the names are the same, and
    // a rename would overwrite them, while the undo promises to remove nothing.
    if (Status moved = moveInto(placed, aside); !moved)
        return undone(MaintenanceOutcome::Status::Failed,
                      "Відновлення не скасовано: " + moved.why() + "; файли - у " +
                          folder.string() + " і " + aside.string() + ".");
    // The entries are collected first and moved afterwards, so that the folder does not change
    // while it is being iterated.
    std::vector<fs::path> kept;
    std::error_code error;
    // Everything but the note goes back, the pair's record included, which is how the register
    // regains its former role.
    for (const fs::directory_entry& entry : fs::directory_iterator(*restore, error))
        if (entry.path().filename() != kNoteName)
            kept.push_back(entry.path());
    if (Status moved = moveInto(kept, folder); !moved)
        return undone(MaintenanceOutcome::Status::Failed,
                      "Відновлення скасовано не до кінця: " + moved.why() + "; файли - у " +
                          restore->string() + " і " + aside.string() + ".");
    // The note goes last, so the folder counts as a restore until its files are back. Without the
    // note newestRestore passes it over, and another undo takes the next older restore. The remove
    // deletes the folder only when it is empty; a failure of either call does not change the
    // outcome, as the register's files are already in place.
    fs::rename(*restore / kNoteName, aside / kNoteName, error);
    fs::remove(*restore, error);
    return undone(MaintenanceOutcome::Status::Done,
                  "Відновлення з копії " + copy + " скасовано: реєстр у " + folder.string() +
                      " знову такий, яким був до нього; файли, що їх поставило відновлення, "
                      "відкладено в " +
                      aside.string() + "." + pairAfterUndo(before, back));
}

} // namespace

// The recorded role chooses the case, and the copy's instance file decides within it: with no role
// the file makes the register a standby and its absence leaves it alone, while a primary or a
// standby is refused without it. `confirmed` counts only for a primary. Nothing is written here,
// so it can be asked before the restore begins.
PairRestore pairRestoreOf(const fs::path& folder, const fs::path& copyFolder, bool confirmed)
{
    const std::map<std::string, std::string> record = readPairRecord(folder.string());
    const bool copyHasInstance = fs::is_regular_file(copyFolder / kPrimaryInstanceFileName);
    const std::optional<ReplicationRole> role = recordedRole(folder.string());
    // A register with no recorded role has no pair to protect, so no confirmation is asked for
    // even when the copy will turn it into a standby.
    if (!role)
        return copyHasInstance
                   ? PairRestore{PairRestore::Kind::Standby, false,
                                 "Копія основного реєстру пари: щоб зробити з неї резервний, "
                                 "запустіть nakazy-server тут із role = standby, і він почне "
                                 "приймати транзакції основного з тих, яких копія не має."}
                   : PairRestore{};
    if (*role == ReplicationRole::Primary)
        return primaryRestore(folder, copyFolder, record, copyHasInstance, confirmed);
    if (!copyHasInstance)
        return refused("Реєстр у " + folder.string() + " - резервний пари (" +
                       shown(record, "instance") + "), а копія " + copyFolder.string() +
                       " не має файлу екземпляра реплікації (" + kPrimaryInstanceFileName +
                       "): з неї GT.M не прийняв би цей реєстр назад у пару. Нічого не змінено. "
                       "Зробіть копію на основному (nakazy-cli backup ТЕКА на " +
                       shown(record, "peer-instance") + "), перенесіть її сюди й відновіть.");
    // A standby stays a standby, so there is no hand-over and the record needs no change.
    return {PairRestore::Kind::Standby, false,
            "Для пари: цей реєстр і далі резервний (" + shown(record, "instance") +
                "): запустіть nakazy-server тут, і він отримає від основного " +
                shown(record, "peer-instance") + " усе, записане після копії."};
}

fs::path timedFolder(const fs::path& folder, const char* prefix)
{
    // The stamp takes 15 characters (8 for the date, a dash, 6 for the time) and the closing zero,
    // well within 32.
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    fs::path named = folder / (std::string(prefix) + stamp);
    // Two calls within one second would give the same name: the second folder gets "-1", the third
    // "-2". The folder is only named here, not made, so the name is unique only as long as nothing
    // else makes it first; undoNewest calls this under the folder's lock.
    for (int n = 1; fs::exists(named); ++n)
        named = folder / (std::string(prefix) + stamp + "-" + std::to_string(n));
    return named;
}

Status noteRestore(const fs::path& folder, const fs::path& aside, const fs::path& copy)
{
    // `aside` gets the modes and group of the register's own folder, as does the note below.
    if (Status made = makeFolders(aside, modesOf(folder), groupOfShared(folder)); !made)
        return made;
    // Copied, not moved: the register keeps its record during the restore, and recordStandbyRole
    // edits it in place afterwards. A record already in `aside` makes the copying fail, so an
    // earlier one is not overwritten.
    if (fs::exists(folder / kPairRecordName)) {
        std::error_code error;
        fs::copy_file(folder / kPairRecordName, aside / kPairRecordName, error);
        if (error)
            return Status::failed("Не вдалося зберегти " + (folder / kPairRecordName).string() +
                                  ": " + error.message());
    }
    // Written after the record has been kept, because the note is what makes the folder count as a
    // restore for newestRestore.
    std::ofstream note(aside / kNoteName);
    // `copy` is a path inside the copy's folder, and the folder is what gets noted:
    // "/backup/a/file" becomes "copy=/backup/a".
    note << kCopyLine << copy.parent_path().string() << '\n';
    // The text may still sit in the stream's buffer; flushing brings a full disk to light here,
    // before the restore replaces anything.
    if (!note.flush())
        return Status::failed("Не вдалося записати " + (aside / kNoteName).string());
    return setMode(aside / kNoteName, modesOf(folder).file, groupOfShared(folder));
}

Status recordStandbyRole(const fs::path& folder)
{
    // The whole record is read, changed and written back, so the other entries, such as the names
    // of this instance and its peer, survive. Only "role" is set and "in-step" dropped; erasing an
    // entry that is not there does nothing.
    std::map<std::string, std::string> record = readPairRecord(folder.string());
    record["role"] = "standby";
    record.erase("in-step");
    return writePairRecord(folder.string(), record);
}

// Each check ends the undo before any file is moved. Refused stands for a state in which there is
// nothing to undo or it may not be done now, Failed for a step that did not work.
MaintenanceOutcome undoRestore()
{
    if (const Status gtm = prepareGtmEnvironment(); !gtm)
        return undone(MaintenanceOutcome::Status::Failed, gtm.why());
    const RegisterPlace target = findRegisterPlace();
    if (!target.report.empty())
        return undone(MaintenanceOutcome::Status::Failed, target.report);
    if (target.folder.empty() || !fs::is_directory(target.folder))
        return undone(MaintenanceOutcome::Status::Refused, "Теки реєстру цієї програми немає (" +
                                                               target.globalDirectory +
                                                               "): скасовувати нічого.");
    const fs::path folder = target.folder;
    // Held until the function returns, so the check for use, the search for the newest restore and
    // the moves all happen under one lock.
    FolderLock lock(folder);
    if (!lock.locked())
        return undone(MaintenanceOutcome::Status::Failed,
                      lock.heldElsewhere() ? lock.error()
                                           : "Не вдалося відкрити теку реєстру " + folder.string() +
                                                 ": " + lock.error());
    tellLockHolder(lock.descriptor(), "скасування відновлення з копії (restore --undo)");
    // Asked only once the lock is held. Files renamed under a process that has them open would
    // stay in use by it in their new place, so a register in use is refused.
    if (registerUse(folder, target.globalDirectory) == RegisterUse::InUse)
        return undone(MaintenanceOutcome::Status::Refused,
                      "Реєстром у " + folder.string() +
                          " зараз користуються: зупиніть nakazy-server (systemctl stop "
                          "nakazy-server) і закрийте всі програми, що працюють із ним, тоді "
                          "повторіть. Нічого не змінено.");
    return undoNewest(folder);
}

} // namespace nakazy
