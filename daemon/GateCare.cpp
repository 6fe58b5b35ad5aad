#include "GateCare.h"

#include "log/Log.h"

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
    if (list.outOfDate(std::time(nullptr)))
        logEntry("список відкликаних сертифікатів " + crlFile_ +
                 " застарів: кожне з'єднання відхиляється, доки не прочитано новіший");
    gate_ = WorkstationGate(std::move(list));
}

void GateCare::warnOfEnds() const
{
    for (const std::string& warning :
         expiryWarnings({files_.certificate, files_.ca}, gate_.revocationList()))
        logEntry("попередження", warning);
}

} // namespace nakazy::remote
