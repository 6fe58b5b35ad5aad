#pragma once

#include <chrono>
#include <string>

// On each host of a pair, the process that keeps the server's revocation list and the
// register's the same, so that one revocation reaches both hosts: GT.M replicates the
// register's list (routines/NKZCRL.m) with the orders. Every kRevocationWatchEvery it looks at
// the register's list and at the one in force in the folder (wire/RevocationCopy.h):
// - the register's newer, and signed by the office's authority: it offers it to its server (the
//   offered file, then SIGUSR1), which checks it again and takes it as a reload would
//   (GateCare::takeOffered), ending the open connections it revokes;
// - the one in force newer (a reload took it from the server's own file), or the register has
//   none, or one no authority signed: it stores it in the register. A standby's register takes
//   no update: that is said once for each list, and tried again now and then (a promote makes
//   it the primary).
// Its server's child (ChildTable.h: RevocationWatch), kept running while the server runs.
namespace nakazy::remote {

inline constexpr std::chrono::milliseconds kRevocationWatchEvery{100};

struct RevocationWatchSettings
{
    std::string folder;          // the register's
    std::string globalDirectory; // the register's
    std::string caFile;          // the office's authority
};

// The watch, in a process forked by the server, until SIGTERM (0); 1 when the register cannot
// be opened.
int runRevocationWatch(const RevocationWatchSettings& settings);

} // namespace nakazy::remote
