#include "GateCare.h"

#include "log/Log.h"

namespace nakazy::remote {

GateCare::GateCare(WorkstationGate& gate, TlsFiles files, std::string crlFile)
    : gate_(gate), files_(std::move(files)), crlFile_(std::move(crlFile))
{
}

std::string GateCare::start()
{
    if (!crlFile_.empty()) {
        auto read = RevocationList::read(crlFile_, files_.ca);
        if (const auto* problem = std::get_if<std::string>(&read))
            return *problem;
        RevocationList& list = std::get<RevocationList>(read);
        if (list.outOfDate(std::time(nullptr)))
            return "the revocation list " + crlFile_ + " is out of date since " +
                   utcText(list.nextUpdate()) + " (make a new one with nakazy-certs crl)";
        logEntry("revocation list " + crlFile_ + " read: " + std::to_string(list.size()) +
                 " revoked, next update by " + utcText(list.nextUpdate()));
        gate_ = WorkstationGate(std::move(list));
    }
    return {};
}

ListenerCare GateCare::listenerCare()
{
    return {[this] { reload(); },
            [this](const std::string& serial) { return gate_.stillAdmits(serial); },
            [this] { warnOfEnds(); },
            {}};
}

void GateCare::reload()
{
    if (crlFile_.empty()) {
        logEntry("reload: no revocation list to reread");
        return;
    }
    auto read = RevocationList::read(crlFile_, files_.ca);
    if (const auto* problem = std::get_if<std::string>(&read)) {
        logEntry("reload: the revocation list in use stays", *problem);
        return;
    }
    RevocationList& list = std::get<RevocationList>(read);
    logEntry("reload: revocation list " + crlFile_ + " read: " + std::to_string(list.size()) +
             " revoked, next update by " + utcText(list.nextUpdate()));
    if (list.outOfDate(std::time(nullptr)))
        logEntry("the revocation list " + crlFile_ +
                 " is out of date: every connection is refused until a newer one is read");
    gate_ = WorkstationGate(std::move(list));
}

void GateCare::warnOfEnds() const
{
    for (const std::string& warning :
         expiryWarnings({files_.certificate, files_.ca}, gate_.revocationList()))
        logEntry("warning", warning);
}

} // namespace nakazy::remote
