#pragma once

#include "base/Status.h"

#include <ctime>
#include <string>

// The revocation list of a pair's host, kept in its register's folder: the list in force on
// its server (what `replication status` tells, and what the server's next start begins from),
// and the list the register holds when it is newer, which the server's watch of the register
// offers it (daemon/RevocationWatch.h). The register is how one list reaches both hosts: GT.M
// replicates it with the orders (routines/NKZCRL.m).
namespace nakazy::remote {

// FOLDER/revocation-list.pem
std::string inForceListFile(const std::string& folder);
// FOLDER/revocation-list.offered.pem
std::string offeredListFile(const std::string& folder);

// `pem` as the whole of `file` (a new file renamed over it: a reader never sees half of one),
// readable by everyone, as the authority's list is: done, or why not.
Status writeListFile(const std::string& file, const std::string& pem);

// The status's line of the list in force in `folder`:
// "список відкликаних: № 3, відкликаних 2, наступне оновлення до ...", or that there is none.
std::string inForceListLine(const std::string& folder, std::time_t now = std::time(nullptr));

} // namespace nakazy::remote
