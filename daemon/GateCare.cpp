#include "GateCare.h"

#include "log/Log.h"

#include <algorithm>

namespace nakazy::remote {

namespace {

std::string readText(const std::string& crlFile, const RevocationList& list)
{
    return "список відкликаних сертифікатів " + crlFile + " прочитано: відкликаних " +
           std::to_string(list.size()) + ", наступне оновлення до " + utcText(list.nextUpdate());
}

} // namespace

GateCare::GateCare(TlsFiles files, std::string crlFile)
    : files_(std::move(files)), crlFile_(std::move(crlFile))
{
}

Status GateCare::start()
{
    if (crlFile_.empty())
        return Status::done();
    auto read = RevocationList::read(crlFile_, files_.ca);
    if (const auto* problem = std::get_if<std::string>(&read))
        return Status::failed(*problem);
    RevocationList& list = std::get<RevocationList>(read);
    if (list.outOfDate(std::time(nullptr)))
        return Status::failed("список відкликаних сертифікатів " + crlFile_ + " застарів ще " +
                              utcText(list.nextUpdate()) + " (зробіть новий: nakazy-certs crl)");
    logEntry(readText(crlFile_, list));
    gate_ = WorkstationGate(std::move(list));
    return Status::done();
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
    logEntry("перечитування: " + readText(crlFile_, list));
    gate_ = WorkstationGate(std::move(list));
    lapseTold_ = false;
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
