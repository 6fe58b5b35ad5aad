/*
 * Holds the revocation list in force inside a gate and replaces the whole gate when another list
 * is accepted. Lists arrive by three ways, start, reload and takeOffered, and each is read against
 * the authority's certificate before it is compared with the one in force. start sets the gate
 * directly, while the other two go through take, which also rearms the notice of lapse and writes
 * the list into the pair's folder. lapsedNow and untilLapse work as a pair: the second gives the
 * wait, the first reports the moment once and so silences both until another list is taken.
 */
#include "GateCare.h"

#include "log/Log.h"
#include "wire/RevocationCopy.h"

#include <algorithm>

namespace nakazy::remote {

namespace {

std::string readText(const RevocationList& list)
{
    return "список відкликаних сертифікатів " + list.file() + " прочитано: відкликаних " +
           std::to_string(list.size()) + ", наступне оновлення до " + utcText(list.nextUpdate());
}

// Compares the PEM text, so a list counts as the same whichever file it was read from; no list at
// all is the same as none.
bool sameList(const std::optional<RevocationList>& one, const RevocationList& other)
{
    return one && one->pem() == other.pem();
}

} // namespace

GateCare::GateCare(TlsFiles files, std::string crlFile, std::string pairFolder)
    : files_(std::move(files)), crlFile_(std::move(crlFile)), folder_(std::move(pairFolder))
{
}

// The list in force when the server last ran, checked as the server's own file is; nothing
// when there is none, or one that does not pass (said in the log).
std::optional<RevocationList> GateCare::keptList() const
{
    // A first reading without the authority's certificate, so that a folder with no kept list
    // gives nothing quietly; the checked reading below logs its failure.
    if (folder_.empty() || !RevocationList::readAsKept(inForceListFile(folder_)))
        return std::nullopt;
    auto read = RevocationList::read(inForceListFile(folder_), files_.ca);
    if (const auto* problem = std::get_if<std::string>(&read)) {
        logEntry("список відкликаних сертифікатів реєстру не взято", *problem);
        return std::nullopt;
    }
    return std::get<RevocationList>(std::move(read));
}

Status GateCare::start()
{
    std::optional<RevocationList> chosen;
    if (!crlFile_.empty()) {
        auto read = RevocationList::read(crlFile_, files_.ca);
        // An unreadable own file stops the start even on a pair whose folder holds a good list,
        // whereas a kept list that fails its check is just passed over.
        if (const auto* problem = std::get_if<std::string>(&read))
            return Status::failed(*problem);
        chosen = std::get<RevocationList>(std::move(read));
    }
    // The kept list must be strictly newer to win; when neither is newer, the server's own file
    // stays chosen.
    if (std::optional<RevocationList> kept = keptList();
        kept && (!chosen || kept->newerThan(*chosen))) {
        if (chosen)
            logEntry("список відкликаних сертифікатів реєстру (" + kept->summary() +
                     ") новіший за " + crlFile_ + ": діє він");
        chosen = std::move(kept);
    }
    if (!chosen)
        return Status::done();
    // Checked after the choice, not before: an own file already out of date does not prevent the
    // start when a newer kept list is still current.
    if (chosen->outOfDate(std::time(nullptr)))
        return Status::failed("список відкликаних сертифікатів " + chosen->file() +
                              " застарів ще " + utcText(chosen->nextUpdate()) +
                              " (зробіть новий: nakazy-certs crl)");
    logEntry(readText(*chosen));
    // Not through take, which would write into the folder at once; that step is left to writeDown,
    // when the folder is there.
    gate_ = WorkstationGate(std::move(*chosen));
    return Status::done();
}

void GateCare::writeDown()
{
    const std::optional<RevocationList>& list = gate_.revocationList();
    if (folder_.empty() || !list ||
        sameList(RevocationList::readAsKept(inForceListFile(folder_)), *list))
        return;
    // A failed write is logged and nothing more: the gate in memory goes on with the list, and the
    // next call tries again because the texts still differ.
    if (const Status written = writeListFile(inForceListFile(folder_), list->pem()); !written)
        logEntry("список відкликаних сертифікатів не записано в теку реєстру", written.why());
}

void GateCare::take(RevocationList list)
{
    gate_ = WorkstationGate(std::move(list));
    // The notice belongs to the list, not to the server: without this reset, a lapse of the new
    // list would go unreported and untilLapse would give no wait for it.
    lapseTold_ = false;
    writeDown();
}

void GateCare::reload()
{
    if (crlFile_.empty()) {
        logEntry("перечитування: списку відкликаних сертифікатів немає");
        return;
    }
    auto read = RevocationList::read(crlFile_, files_.ca);
    if (const auto* problem = std::get_if<std::string>(&read)) {
        logEntry("перечитування: діє той самий список відкликаних сертифікатів", *problem);
        return;
    }
    RevocationList& list = std::get<RevocationList>(read);
    // On a pair the newest list of the authority's wins, wherever it came from.
    if (const std::optional<RevocationList>& inForce = gate_.revocationList();
        !folder_.empty() && inForce && inForce->newerThan(list)) {
        logEntry("перечитування: діє той самий список відкликаних сертифікатів (" +
                 inForce->summary() + "): " + crlFile_ + " старіший (" + list.summary() + ")");
        return;
    }
    logEntry("перечитування: " + readText(list));
    // Unlike start and takeOffered, a reload takes a list that is out of date. As take clears
    // lapseTold_, the next lapsedNow then returns true for it.
    if (list.outOfDate(std::time(nullptr)))
        logEntry("список відкликаних сертифікатів " + crlFile_ +
                 " застарів: кожне з'єднання відхиляється, доки не прочитано новіший");
    take(std::move(list));
}

bool GateCare::takeOffered()
{
    if (folder_.empty())
        return false;
    auto read = RevocationList::read(offeredListFile(folder_), files_.ca);
    if (const auto* problem = std::get_if<std::string>(&read)) {
        logEntry("список відкликаних сертифікатів реєстру не взято", *problem);
        return false;
    }
    const RevocationList list =
        std::get<RevocationList>(std::move(read)).keptIn(inForceListFile(folder_));
    const std::optional<RevocationList>& inForce = gate_.revocationList();
    // With no list in force, the offered one has nothing to beat and needs just to be current. One
    // equally new is refused, so the same offer seen twice changes nothing.
    if (inForce && !list.newerThan(*inForce)) {
        logEntry("список відкликаних сертифікатів реєстру не взято: він (" + list.summary() +
                 ") не новіший за чинний (" + inForce->summary() + ")");
        return false;
    }
    if (list.outOfDate(std::time(nullptr))) {
        logEntry("список відкликаних сертифікатів реєстру не взято: він застарів ще " +
                 utcText(list.nextUpdate()) + " (" + list.summary() + ")");
        return false;
    }
    // Passes a copy, since the summary is still needed for the log line after it.
    take(list);
    logEntry("список відкликаних сертифікатів реєстру взято: " + list.summary());
    return true;
}

bool GateCare::lapsedNow(std::time_t now)
{
    const std::optional<RevocationList>& list = gate_.revocationList();
    if (lapseTold_ || !list || !list->outOfDate(now))
        return false;
    lapseTold_ = true;
    logEntry("список відкликаних сертифікатів " + crlFile_ + " застарів (наступне оновлення " +
             utcText(list->nextUpdate()) +
             "): кожне з'єднання відхиляється, доки не прочитано новіший (nakazy-certs crl, тоді "
             "SIGHUP), і відкриті завершуються");
    return true;
}

std::optional<std::chrono::seconds> GateCare::untilLapse(std::time_t now) const
{
    const std::optional<RevocationList>& list = gate_.revocationList();
    // A next update of 0 means there is no moment to wait for.
    if (lapseTold_ || !list || list->nextUpdate() == 0)
        return std::nullopt;
    // outOfDate holds from the second after the next update.
    return std::chrono::seconds(std::max<std::time_t>(0, list->nextUpdate() + 1 - now));
}

void GateCare::warnOfEnds() const
{
    for (const std::string& warning :
         expiryWarnings({files_.certificate, files_.ca}, gate_.revocationList()))
        logEntry("попередження", warning);
}

} // namespace nakazy::remote
